// The held image: raw pixels in every colour code, encoded buffers, files,
// refusals that keep the previous image, and getImageProperties.
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>

#include "ql_sdk.h"
#include "sdk_impl.h"
#include "sdk_test_support.h"

using namespace Quillane;
using sdktest::captureLog;
using sdktest::EnvGuard;
using sdktest::LogLine;
using sdktest::TempDir;

namespace {

// Bytes placed so that the last one ends right before an inaccessible page:
// reading one byte past the buffer the caller described crashes the test.
class GuardedBuffer {
public:
    // Maps whole pages, removes all access to the last one, and copies the bytes so that their
    // final byte sits right before it. Reading past the end faults. Reading before the first byte
    // still lands in mapped, readable memory and is not caught.
    explicit GuardedBuffer(const std::vector<uint8_t>& bytes) {
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        // Rounds the byte count up to whole pages, then adds the guard page. With a 4096-byte page
        // and 24 bytes, 8192 bytes are mapped, the guard starts at offset 4096 and the data at
        // offset 4072. An empty vector maps one page, which becomes the guard itself.
        m_mapped = ((bytes.size() + page - 1) / page + 1) * page;
        void* base = ::mmap(nullptr, m_mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) throw std::runtime_error("mmap failed");
        m_base = static_cast<uint8_t*>(base);
        // The guard is the last page of the mapping.
        uint8_t* guard = m_base + m_mapped - page;
        ::mprotect(guard, page, PROT_NONE);
        // The data is placed against the guard rather than at the start of the mapping, and this
        // is what turns a one-byte over-read into a crash.
        m_data = guard - bytes.size();
        std::memcpy(m_data, bytes.data(), bytes.size());
    }
    // Unmaps the whole region, guard page included.
    ~GuardedBuffer() { ::munmap(m_base, m_mapped); }
    const uint8_t* data() const { return m_data; }

private:
    // m_base and m_mapped describe the whole mapping for munmap; m_data is where the copied bytes
    // start.
    uint8_t* m_base = nullptr;
    uint8_t* m_data = nullptr;
    size_t m_mapped = 0;
};

// Gives each test a fresh SDK and helpers that read its held image directly and set or check a
// known reference image.
class SdkImage : public testing::Test {
protected:
    // Members are built in declaration order, not initializer-list order, so m_level must stay
    // declared before m_sdk for QL_LOG_LEVEL to be cleared before the SDK constructor reads it.
    SdkImage() : m_level("QL_LOG_LEVEL", std::nullopt), m_sdk(makeOptions()) {}

    static ConfigurationOptions makeOptions() {
        ConfigurationOptions options;
        options.fr_model = FacialRecognitionModel::LITE;  // no archive check
        return options;
    }
    // Reaches into the implementation through SdkInternals and returns a reference, so each call
    // sees whatever image the last accepted setImage left.
    const cv::Mat& held() { return SdkInternals::of(m_sdk).m_image; }
    // at<cv::Vec3b> assumes an 8-bit three-channel image; callers assert CV_8UC3 or rely on an
    // accepted setImage first.
    cv::Vec3b heldPixel(int row, int col) { return held().at<cv::Vec3b>(row, col); }

    // A held 3 x 2 image whose first pixel is (1, 2, 3), to check that
    // refusals leave it alone.
    void holdReference() {
        // Only the first three bytes are given. Aggregate initialisation zeroes the other 15 of
        // the 18 (3 wide x 2 high x 3 channels), so only pixel (0, 0) is distinctive.
        const uint8_t rgb[3 * 2 * 3] = {1, 2, 3};
        ASSERT_EQ(m_sdk.setImage(rgb, 3, 2, ColorCode::rgb, 0), ErrorCode::NO_ERROR);
    }
    // Checks the size through the public getImageProperties and the first pixel through the
    // internals. getImageProperties throws while no image is held, so holdReference must have
    // succeeded first.
    void expectReferenceHeld() {
        ImageProperties props;
        m_sdk.getImageProperties(props);
        EXPECT_EQ(props.width, 3u);
        EXPECT_EQ(props.height, 2u);
        EXPECT_EQ(heldPixel(0, 0), cv::Vec3b(1, 2, 3));
    }

    EnvGuard m_level;  // ERROR lines must show whatever the caller's environment says
    SDK m_sdk;
};

// Reads the whole file as raw bytes; a file that cannot be opened yields an empty vector.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A PNG of a few dozen bytes whose header announces width x height RGB
// pixels; the pixel data is missing.
std::vector<uint8_t> pngHeaderOnly(uint32_t width, uint32_t height) {
    // Bitwise CRC-32 as PNG chunks use it, with the reflected polynomial 0xEDB88320 and an
    // all-ones start and final complement. 0u - (c & 1u) is all ones when the low bit is set and
    // zero otherwise, so the polynomial is XORed in without a branch.
    auto crc32 = [](const uint8_t* p, size_t n) {
        uint32_t c = 0xFFFFFFFFu;
        for (size_t i = 0; i < n; ++i) {
            c ^= p[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return ~c;
    };
    // The fixed PNG signature that decoders test before reading any chunk.
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // PNG stores every integer big-endian, most significant byte first.
    auto put32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
    };
    // Writes length, type, data and CRC. start is taken after the length, so the CRC covers only
    // type and data, as PNG requires.
    auto chunk = [&](const char* type, std::vector<uint8_t> data) {
        put32(static_cast<uint32_t>(data.size()));
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32(crc32(png.data() + start, png.size() - start));
    };
    std::vector<uint8_t> ihdr;
    // Width, then height, each as four big-endian bytes, which is how IHDR begins.
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) ihdr.push_back(static_cast<uint8_t>(v >> shift));
    // The three zero bytes after depth and colour type select the standard compression and filter
    // methods and no interlacing.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    chunk("IHDR", ihdr);
    // No IDAT chunk is written, so the announced dimensions come with no pixel data at all.
    chunk("IEND", {});
    return png;
}

// QL_SHARED_DIR in the environment wins; otherwise the compile-time macro of the same name gives
// the folder holding the sample photos.
std::string sharedDir() {
    const char* env = std::getenv("QL_SHARED_DIR");
    return env != nullptr ? env : QL_SHARED_DIR;
}

}  // namespace

// Every colour code, read from a buffer of exactly the size it needs.
TEST_F(SdkImage, ColourCodesConvertIntoRgb) {
    // Both sides are even, as the YUV codes require, so a full I420 or NV12 buffer is 6 x 4 x 3 /
    // 2 = 36 bytes.
    const int w = 6, h = 4;
    // Y = 128 with U = 128, V = 200: R = 245, G = 72, B = 130 (BT.601).  The
    // chroma planes differ between I420 and NV12, so a mixed-up layout shows.
    std::vector<uint8_t> i420(w * h, 128), nv12(w * h, 128);
    // I420 puts a 6-byte U plane of 128 and then a 6-byte V plane of 200 after the 24 luma bytes,
    // one sample per 2 x 2 block.
    i420.insert(i420.end(), w * h / 4, 128);
    i420.insert(i420.end(), w * h / 4, 200);
    // NV12 puts six interleaved U, V pairs (128, 200) after the luma plane: the same 36 bytes in a
    // different order.
    for (int k = 0; k < w * h / 4; ++k) nv12.insert(nv12.end(), {128, 200});

    // Only the first pixel carries the given values and the rest are zero. The size is exactly
    // width x height x channels, so the guard page sits right after the last byte the SDK may
    // read.
    auto repeat = [&](std::vector<uint8_t> first, size_t channels) {
        std::vector<uint8_t> bytes(w * h * channels, 0);
        std::copy(first.begin(), first.end(), bytes.begin());
        return bytes;
    };
    // first is the expected held pixel in RGB order; tolerance is nonzero only for the YUV codes,
    // whose conversion rounds.
    const struct {
        ColorCode code;
        std::vector<uint8_t> bytes;
        cv::Vec3b first;
        int tolerance;
    } cases[] = {
        {ColorCode::bgr, repeat({10, 20, 30}, 3), {30, 20, 10}, 0},
        {ColorCode::rgb, repeat({10, 20, 30}, 3), {10, 20, 30}, 0},
        {ColorCode::bgra, repeat({10, 20, 30, 255}, 4), {30, 20, 10}, 0},
        {ColorCode::rgba, repeat({10, 20, 30, 255}, 4), {10, 20, 30}, 0},
        {ColorCode::gray, repeat({77}, 1), {77, 77, 77}, 0},
        {ColorCode::yuv_i420, i420, {245, 72, 130}, 2},
        {ColorCode::yuv_nv12, nv12, {245, 72, 130}, 2},
    };
    for (const auto& c : cases) {
        // ColorCode has no printer, so the trace shows its integer value.
        SCOPED_TRACE(static_cast<int>(c.code));
        GuardedBuffer buffer(c.bytes);
        // Any read beyond the described bytes touches the guard page and ends the test process.
        ASSERT_EQ(m_sdk.setImage(buffer.data(), w, h, c.code, 12345), ErrorCode::NO_ERROR);
        ASSERT_EQ(held().type(), CV_8UC3);
        ASSERT_EQ(held().cols, w);
        ASSERT_EQ(held().rows, h);
        // Subtracting as Vec3i keeps signs, since Vec3b arithmetic would saturate negatives to 0.
        // NORM_INF takes the largest channel difference, so a held (244, 73, 130) against (245,
        // 72, 130) gives 1, within the tolerance of 2.
        EXPECT_LE(cv::norm(cv::Vec3i(heldPixel(0, 0)) - cv::Vec3i(c.first), cv::NORM_INF), c.tolerance)
            << cv::Vec3i(heldPixel(0, 0));
        // Own storage: the caller's bytes are never referred to.
        EXPECT_FALSE(held().datastart >= buffer.data() && held().datastart < buffer.data() + c.bytes.size());
    }
}

// All twelve bytes are 50, so every code, gray included (which reads only four of them), converts
// to (50, 50, 50). Overwriting them with 200 after the call would show if the held image still
// pointed at the caller's memory.
TEST_F(SdkImage, CallerBufferMayChangeAfterSetImage) {
    for (ColorCode code : {ColorCode::rgb, ColorCode::bgr, ColorCode::gray}) {
        std::vector<uint8_t> bytes(2 * 2 * 3, 50);
        ASSERT_EQ(m_sdk.setImage(bytes.data(), 2, 2, code, 0), ErrorCode::NO_ERROR);
        std::fill(bytes.begin(), bytes.end(), 200);
        EXPECT_EQ(heldPixel(0, 0), cv::Vec3b(50, 50, 50)) << static_cast<int>(code);
    }
}

TEST_F(SdkImage, RefusedRawInputKeepsTheHeldImage) {
    holdReference();
    // Zeroed and large enough for a 2 x 2 image in any code, so only the pointer or the code can
    // cause a refusal.
    const uint8_t bytes[64] = {};
    const struct {
        const uint8_t* ptr;
        int code;
        ErrorCode expected;
        std::vector<LogLine> log;
    } cases[] = {
        {bytes, 7, ErrorCode::UNSUPPORTED_IMAGE_FORMAT, {}},
        {bytes, -1, ErrorCode::UNSUPPORTED_IMAGE_FORMAT, {}},
        {nullptr, 0, ErrorCode::FAILED, {{"error", "The provided image buffer is a nullptr!"}}},
        // The null test comes first.
        {nullptr, 7, ErrorCode::FAILED, {{"error", "The provided image buffer is a nullptr!"}}},
    };
    // Codes 7 and -1 are cast into ColorCode although neither is a listed value. They are refused
    // with UNSUPPORTED_IMAGE_FORMAT and no log line, while a null pointer gives FAILED and one
    // error line.
    for (const auto& c : cases) {
        ErrorCode got{};
        // captureLog returns the lines logged while the lambda ran, each as a level and its text.
        auto log = captureLog([&] { got = m_sdk.setImage(c.ptr, 2, 2, static_cast<ColorCode>(c.code), 0); });
        EXPECT_EQ(got, c.expected) << c.code;
        EXPECT_EQ(log, c.log) << c.code;
        // The reference must survive every refusal, not only the first one.
        expectReferenceHeld();
    }
}

// An image without pixels and sizes the YUV conversions cannot take are
// refused in the caller's terms, before the held image is touched.
TEST_F(SdkImage, ImpossibleSizesThrowAndKeepTheHeldImage) {
    holdReference();
    // 256 zero bytes cover every size tried here, so only the dimensions can cause the exception.
    const uint8_t bytes[256] = {};
    const struct {
        ColorCode code;
        uint16_t width, height;
    } empty[] = {
        {ColorCode::bgr, 0, 4},      {ColorCode::rgb, 0, 0},      {ColorCode::rgb, 4, 0},
        {ColorCode::bgra, 4, 0},     {ColorCode::rgba, 0, 4},     {ColorCode::gray, 0, 0},
        {ColorCode::yuv_i420, 0, 4}, {ColorCode::yuv_nv12, 4, 0},
    }, odd[] = {
        {ColorCode::yuv_i420, 3, 4}, {ColorCode::yuv_i420, 4, 3}, {ColorCode::yuv_nv12, 5, 4},
        {ColorCode::yuv_nv12, 4, 5}, {ColorCode::yuv_i420, 5, 5}, {ColorCode::yuv_nv12, 4, 1},
        {ColorCode::yuv_i420, 1, 1},
    };
    // A zero side, in any code tried, throws with both sides in the message instead of returning
    // an ErrorCode.
    for (const auto& c : empty) {
        try {
            m_sdk.setImage(bytes, c.width, c.height, c.code, 0);
            // Reaching this line means setImage returned instead of throwing.
            ADD_FAILURE() << "no exception for " << c.width << "x" << c.height;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "The image is empty: width and height must be at least 1, not " +
                                                 std::to_string(c.width) + " x " + std::to_string(c.height));
        }
        expectReferenceHeld();
    }
    // Both YUV codes refuse 4 x 1 and 1 x 1 as well as 3 x 4, since each 2 x 2 block shares one
    // chroma sample.
    for (const auto& c : odd) {
        // odd holds only the two YUV codes, so these two names cover every message.
        const std::string name = c.code == ColorCode::yuv_i420 ? "yuv_i420" : "yuv_nv12";
        try {
            m_sdk.setImage(bytes, c.width, c.height, c.code, 0);
            ADD_FAILURE() << "no exception for " << name << " " << c.width << "x" << c.height;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "A " + name +
                                                 " image needs an even width and an even height (one chroma sample "
                                                 "per 2 x 2 pixels), not " +
                                                 std::to_string(c.width) + " x " + std::to_string(c.height));
        }
        expectReferenceHeld();
    }
}

TEST_F(SdkImage, EncodedBuffers) {
    holdReference();
    // The fixed seed 7 gives the same 4096 bytes on every run.
    std::vector<uint8_t> random(4096);
    std::mt19937 rng(7);
    for (auto& b : random) b = static_cast<uint8_t>(rng());

    // cv::Scalar fills in the Mat's own channel order, so bgr holds B = 10, G = 20, R = 30, and
    // the held RGB pixel is expected as (30, 20, 10).
    cv::Mat bgr(5, 7, CV_8UC3, cv::Scalar(10, 20, 30)), gray(5, 7, CV_8UC1, cv::Scalar(77));
    // Alpha is 0 everywhere; the expected (30, 20, 10) shows alpha is dropped, not multiplied into
    // the colour.
    cv::Mat bgra(5, 7, CV_8UC4, cv::Scalar(10, 20, 30, 0));
    std::vector<uint8_t> png, grayPng, bgraPng, jpeg;
    cv::imencode(".png", bgr, png);
    cv::imencode(".png", gray, grayPng);
    cv::imencode(".png", bgra, bgraPng);
    // The first half of the valid bgr PNG: the signature is intact but the file ends early.
    std::vector<uint8_t> truncated(png.begin(), png.begin() + static_cast<long>(png.size() / 2));

    // Only the empty buffer logs; every other refusal is a silent FAILED.
    const struct {
        std::string name;
        std::vector<uint8_t> bytes;
        ErrorCode expected;
        std::vector<LogLine> log;
        cv::Vec3b first;  // when accepted
    } cases[] = {
        {"empty", {}, ErrorCode::FAILED, {{"error", "The provided encoded image buffer is empty!"}}, {}},
        {"random", random, ErrorCode::FAILED, {}, {}},
        {"one byte", {0x89}, ErrorCode::FAILED, {}, {}},
        // More pixels than the image library accepts: refused, not thrown.
        {"huge header", pngHeaderOnly(40000, 40000), ErrorCode::FAILED, {}, {}},
        {"header only", pngHeaderOnly(7, 5), ErrorCode::FAILED, {}, {}},
        {"truncated png", truncated, ErrorCode::FAILED, {}, {}},
        {"bgr png", png, ErrorCode::NO_ERROR, {}, {30, 20, 10}},
        {"gray png", grayPng, ErrorCode::NO_ERROR, {}, {77, 77, 77}},
        {"bgra png", bgraPng, ErrorCode::NO_ERROR, {}, {30, 20, 10}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorCode got{};
        // The vector overload decodes the bytes instead of reading them as raw pixels.
        auto log = captureLog([&] { got = m_sdk.setImage(c.bytes); });
        EXPECT_EQ(got, c.expected);
        EXPECT_EQ(log, c.log);
        if (c.expected == ErrorCode::NO_ERROR) {
            ASSERT_EQ(held().type(), CV_8UC3);
            // cv::Size is (width, height), matching the 5-row, 7-column source.
            EXPECT_EQ(held().size(), cv::Size(7, 5));
            EXPECT_EQ(heldPixel(0, 0), c.first);
        } else {
            expectReferenceHeld();
        }
    }
}

// Some decoders of the image library read through a temporary file; a
// header announcing a huge image made it throw with that file left behind,
// one more per call.  Every format decodes, every refusal (DICOM included,
// whose decoder aborted on damaged headers) is FAILED, and the temporary
// folder stays empty.
TEST_F(SdkImage, EncodedBuffersLeaveNoTemporaryFile) {
    // Both variables point at a private folder, so any temporary file a decoder writes lands there
    // and can be found.
    TempDir tmp;
    EnvGuard tmpdir("TMPDIR", tmp.path());
    EnvGuard opencvTmp("OPENCV_TEMP_PATH", tmp.path());
    // Packs each word big-endian and appends 64 zero bytes, so the buffer runs past the header
    // alone.
    auto bigEndian = [](std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> bytes;
        for (uint32_t v : words)
            for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<uint8_t>(v >> shift));
        bytes.resize(bytes.size() + 64, 0);
        return bytes;
    };
    // The same 64 zero bytes follow a text header.
    auto text = [](const std::string& header) {
        std::vector<uint8_t> bytes(header.begin(), header.end());
        bytes.resize(bytes.size() + 64, 0);
        return bytes;
    };
    // Starts with hand-made headers and gains a truncated copy of each format's encoding in the
    // loop below, so every refusal is tried after all the successes.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> refused = {
        {"sun raster 8 x 2494470", bigEndian({0x59a66a95, 8, 2494470, 24, 8 * 2494470 * 3, 1, 0, 0})},
        {"sun raster 2494470 x 8", bigEndian({0x59a66a95, 2494470, 8, 8, 2494470 * 8, 1, 0, 0})},
        {"pfm 8 x 2494470", text("PF\n8 2494470\n-1.0\n")},
        {"hdr 8 x 2494470", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2494470 +X 8\n")},
        // The DICOM decoder asserted on this header, ending the process.
        {"damaged dicom", [] {
             std::vector<uint8_t> bytes(128, 0xFF);
             bytes[0] = 0x7F;
             for (char ch : std::string("DICMM")) bytes.push_back(static_cast<uint8_t>(ch));
             return bytes;
         }()},
    };
    // 6 rows by 9 columns, so every accepted decode must give cv::Size(9, 6).
    const cv::Mat bgr(6, 9, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::Mat bgrFloat;
    // PFM, HDR and EXR are encoded from this floating-point copy, since those formats store float
    // data.
    bgr.convertTo(bgrFloat, CV_32FC3);
    for (const char* ext : {".bmp", ".png", ".jpg", ".tiff", ".webp", ".ppm", ".pam", ".ras", ".pfm", ".hdr", ".exr"}) {
        SCOPED_TRACE(ext);
        const std::string e = ext;
        std::vector<uint8_t> encoded;
        ASSERT_TRUE(cv::imencode(ext, (e == ".pfm" || e == ".hdr" || e == ".exr") ? bgrFloat : bgr, encoded));
        EXPECT_EQ(m_sdk.setImage(encoded), ErrorCode::NO_ERROR);
        EXPECT_EQ(held().size(), cv::Size(9, 6));
        // A successful decode must leave the folder empty too.
        EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
        // The first third of each encoding becomes one more input that must be refused.
        refused.push_back({std::string("truncated ") + ext,
                           std::vector<uint8_t>(encoded.begin(), encoded.begin() + encoded.size() / 3)});
    }
    // Set only now, because the successful decodes above replaced it.
    holdReference();
    for (const auto& [name, bytes] : refused) {
        SCOPED_TRACE(name);
        // Each input is refused twice in a row, so a repeat call on the same bytes must behave
        // like the first.
        for (int call = 0; call < 2; ++call) EXPECT_EQ(m_sdk.setImage(bytes), ErrorCode::FAILED);
        expectReferenceHeld();
        // Every entry still in the folder is reported by name.
        for (const auto& left : std::filesystem::directory_iterator(tmp.path()))
            ADD_FAILURE() << "left behind: " << left.path().filename();
    }
}

TEST_F(SdkImage, Files) {
    TempDir dir;
    const auto path = [&](const char* name) { return dir.file(name); };
    // Readable text that is not an image at all.
    std::ofstream(path("notes.txt")) << "not an image\n";
    // A valid PNG signature followed by text, so no usable header follows the signature.
    std::ofstream(path("fake.png")) << "\x89PNG\r\n\x1a\n garbage";
    {
        const auto huge = pngHeaderOnly(40000, 40000);
        std::ofstream(path("huge.png"), std::ios::binary).write(reinterpret_cast<const char*>(huge.data()),
                                                                 static_cast<std::streamsize>(huge.size()));
    }
    // 65536 is one more than a 16-bit side can hold. widest.png, at 65535, is the largest side
    // accepted below.
    cv::imwrite(path("tall.png"), cv::Mat(65536, 1, CV_8UC3, cv::Scalar(1, 2, 3)));
    cv::imwrite(path("wide.png"), cv::Mat(1, 65536, CV_8UC3, cv::Scalar(1, 2, 3)));
    cv::imwrite(path("widest.png"), cv::Mat(1, 65535, CV_8UC3, cv::Scalar(1, 2, 3)));
    {
        // The DICOM decoder asserted on this header, ending the process.
        std::ofstream dicom(path("damaged.png"), std::ios::binary);
        dicom << '\x7F' << std::string(127, '\xFF') << "DICMM";
    }
    const std::string photos = sharedDir() + "/photos/";

    const struct {
        std::string path;
        ErrorCode expected;
        uint32_t width, height;  // when accepted
    } cases[] = {
        {path("missing.png"), ErrorCode::FILE_READ_FAIL, 0, 0},
        {path("notes.txt"), ErrorCode::FILE_READ_FAIL, 0, 0},
        {path("fake.png"), ErrorCode::FILE_READ_FAIL, 0, 0},
        {dir.path(), ErrorCode::FILE_READ_FAIL, 0, 0},
        {path("huge.png"), ErrorCode::FILE_READ_FAIL, 0, 0},
        {path("damaged.png"), ErrorCode::FILE_READ_FAIL, 0, 0},
        {"", ErrorCode::FILE_READ_FAIL, 0, 0},
        // Sizes beyond 16 bits are refused rather than truncated.
        {path("tall.png"), ErrorCode::FILE_READ_FAIL, 0, 0},
        {path("wide.png"), ErrorCode::FILE_READ_FAIL, 0, 0},
        {path("widest.png"), ErrorCode::NO_ERROR, 65535, 1},
        {photos + "astronaut.png", ErrorCode::NO_ERROR, 512, 512},
        {photos + "camera.png", ErrorCode::NO_ERROR, 512, 512},  // gray file, held as 3 channels
        {photos + "rocket.jpg", ErrorCode::NO_ERROR, 640, 427},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Re-held for every case, because an accepted file replaces it and each refusal is checked
        // against the reference.
        holdReference();
        ErrorCode got{};
        auto log = captureLog([&] { got = m_sdk.setImage(c.path); });
        EXPECT_EQ(got, c.expected);
        // File refusals return a code without logging, and successes log nothing either.
        EXPECT_TRUE(log.empty());
        if (c.expected != ErrorCode::NO_ERROR) {
            expectReferenceHeld();
            continue;
        }
        ImageProperties props;
        m_sdk.getImageProperties(props);
        EXPECT_EQ(props.width, c.width);
        EXPECT_EQ(props.height, c.height);
        EXPECT_EQ(props.channels, 3u);
        // The same bytes handed over as an encoded buffer give the same image.
        const cv::Mat fromFile = held().clone();
        ASSERT_EQ(m_sdk.setImage(readFile(c.path)), ErrorCode::NO_ERROR);
        // A NORM_INF of 0 means every channel of every pixel matches between the file and buffer
        // paths.
        EXPECT_EQ(cv::norm(fromFile, held(), cv::NORM_INF), 0.0);
    }
}

TEST_F(SdkImage, PropertiesRefusedBeforeFirstImage) {
    ImageProperties props;
    // A marker value: the throw must leave the caller's struct untouched.
    props.width = 99;
    const std::string message = "Error, must set image before calling SDK::getImageProperties";
    // The same text is both thrown and logged at error level.
    auto log = captureLog([&] {
        try {
            m_sdk.getImageProperties(props);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    });
    EXPECT_EQ(log, (std::vector<LogLine>{{"error", message}}));
    EXPECT_EQ(props.width, 99u);

    // A refused first image leaves the SDK without one.
    EXPECT_EQ(m_sdk.setImage(std::string("/nonexistent/x.png")), ErrorCode::FILE_READ_FAIL);
    // The exception passes through captureLog. A failed first setImage still leaves the SDK with
    // no image.
    EXPECT_THROW(captureLog([&] { m_sdk.getImageProperties(props); }), std::runtime_error);

    const uint8_t gray[4 * 3] = {};
    ASSERT_EQ(m_sdk.setImage(gray, 4, 3, ColorCode::gray, 0), ErrorCode::NO_ERROR);
    // Set to true beforehand, so the check below shows that getImageProperties writes the field.
    props.is_GPU_image = true;
    m_sdk.getImageProperties(props);
    EXPECT_EQ(props.width, 4u);
    EXPECT_EQ(props.height, 3u);
    // A gray source is still held with three channels.
    EXPECT_EQ(props.channels, 3u);
    EXPECT_FALSE(props.is_GPU_image);
}
