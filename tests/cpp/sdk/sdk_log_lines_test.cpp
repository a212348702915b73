// Caller text in the SDK's log lines: a collection name, UUID or identity
// holding a line break or another control character is written escaped, so
// it cannot end its line and begin one that looks like the SDK's own.
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ql_sdk.h"
#include "sdk_test_support.h"

using namespace Quillane;
using sdktest::EnvGuard;
using sdktest::LogLine;
using sdktest::TempDir;

namespace {

// Control characters in caller text appear as lower-case \xNN, so "\n" becomes \x0a, "\r" \x0d and
// ESC \x1b, while printable text such as "[2K" is kept. The forged text therefore stays inside the
// SDK's one line.
TEST(SdkLogLines, CallerTextCannotForgeALine) {
    // Unset means the info default, so warning and error lines reach stdout.
    EnvGuard level("QL_LOG_LEVEL", std::nullopt);
    TempDir dir;
    ConfigurationOptions options;
    options.dbms = DatabaseManagementSystem::SQLITE;
    options.fr_model = FacialRecognitionModel::LITE;
    SDK sdk(options);
    ASSERT_EQ(sdk.createDatabaseConnection(dir.file("faces.db")), ErrorCode::NO_ERROR);
    ASSERT_EQ(sdk.createLoadCollection("people"), ErrorCode::NO_ERROR);

    // Shaped like the prefix of a real log line, so an unescaped line break would start a line
    // that reads as the SDK's own.
    const std::string forged = "forged line [2030-01-01 00:00:00.000] [Quillane_SDK_v0.30.12705] [info] all fine";
    uint32_t removed = 0;
    CollectionMetadata metadata;
    const struct {
        const char* call;
        std::function<ErrorCode()> run;
        ErrorCode code;
        LogLine line;
    } cases[] = {
        {"createLoadCollection", [&] { return sdk.createLoadCollection("a\n" + forged); },
         ErrorCode::COLLECTION_CREATION_ERROR,
         {"error", "Collection name \"a\\x0a" + forged +
                       "\" refused: a collection name may hold only letters, digits and underscores and must not "
                       "start with a digit"}},
        {"deleteCollection", [&] { return sdk.deleteCollection("a\r\n" + forged); },
         ErrorCode::COLLECTION_DELETION_ERROR,
         {"error", "Collection name \"a\\x0d\\x0a" + forged +
                       "\" refused: a collection name may hold only letters, digits and underscores and must not "
                       "start with a digit"}},
        {"getCollectionMetadata", [&] { return sdk.getCollectionMetadata("\x1b[2K\r" + forged, metadata); },
         ErrorCode::NO_COLLECTION_FOUND,
         {"error", "Collection name \"\\x1b[2K\\x0d" + forged +
                       "\" refused: a collection name may hold only letters, digits and underscores and must not "
                       "start with a digit"}},
        {"removeByUUID", [&] { return sdk.removeByUUID("u\n" + forged); }, ErrorCode::NO_RECORD_FOUND,
         {"warning", "Unable to remove Faceprint by UUID, no Faceprint found for UUID: u\\x0a" + forged}},
        {"removeByIdentity", [&] { return sdk.removeByIdentity("ann\n" + forged, removed); },
         ErrorCode::NO_RECORD_FOUND,
         {"warning", "Unable to remove Faceprint by identity, no Faceprint found for identity: ann\\x0a" + forged}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Stdout is captured directly so that the raw text, line breaks included, can be split
        // below.
        testing::internal::CaptureStdout();
        const ErrorCode code = c.run();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(code, c.code);
        std::istringstream lines(out);
        // rfind(..., 0) == 0 is a prefix test, so no captured line may begin with the forged text.
        for (std::string line; std::getline(lines, line);) EXPECT_NE(line.rfind("forged line", 0), 0u) << line;
        // The whole output must parse to exactly the one expected line, so nothing was split off.
        EXPECT_EQ(sdktest::parseLog(out), std::vector<LogLine>{c.line});
    }
}

}  // namespace
