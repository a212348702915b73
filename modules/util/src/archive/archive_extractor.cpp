#include "util/archive/archive_extractor.h"

#include <stdexcept>

#include "archive/zip/zippy.h"

namespace Quillane {
namespace Util {
namespace Archive {

ArchiveExtractor::ArchiveExtractor(const std::string& path) : archive_(new Zippy::ZipArchive(path)) {
    for (const Zippy::FileEntry& entry : archive_->listFiles()) {
        // A later entry of the same name replaces an earlier one.
        index_[entry.name] = entry.index;
    }
}

ArchiveExtractor::~ArchiveExtractor() = default;

std::vector<uint8_t>& ArchiveExtractor::read(const std::string& name) const {
    auto done = read_.find(name);
    if (done != read_.end()) return done->second;
    auto it = index_.find(name);
    if (it == index_.end()) {
        throw std::runtime_error("Unable to find archive for key: " + name);
    }
    // Stored only once read whole, so a failed read is retried, not cached.
    // std::map nodes never move: earlier entries' data pointers stay valid.
    std::vector<uint8_t> bytes = archive_->readEntry(Zippy::FileEntry{it->second, name});
    return read_.emplace(name, std::move(bytes)).first->second;
}

unsigned char* ArchiveExtractor::getArchiveData(const std::string& name) { return read(name).data(); }

size_t ArchiveExtractor::getArchiveSize(const std::string& name) const { return read(name).size(); }

std::vector<std::string> ArchiveExtractor::getEntryNames() const {
    std::vector<std::string> names;
    names.reserve(index_.size());
    for (const auto& entry : index_) {
        names.push_back(entry.first);
    }
    return names;
}

}  // namespace Archive
}  // namespace Util
}  // namespace Quillane
