// Hands out the file entries of a ZIP archive by exact name.  The archive
// stays open while the extractor lives, and an entry is inflated only when
// it is first asked for: an archive may hold entries the caller never
// needs, of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Quillane {
namespace Util {
namespace Archive {

namespace Zippy {
class ZipArchive;
}

class ArchiveExtractor {
public:
    // Throws an exception derived from std::runtime_error, with the text
    // "Error opening archive file <path>.", when the file is missing or not
    // a readable ZIP archive.  Of several entries with one name the last
    // in the archive's order counts.
    explicit ArchiveExtractor(const std::string& path);
    ~ArchiveExtractor();

    // Both throw std::runtime_error "Unable to find archive for key: <name>"
    // for a name that is not a file entry, and the archive layer's error
    // when the entry cannot be read (damaged, or inflating to more than its
    // recorded size).  The pointer stays valid as long as the extractor
    // exists.
    unsigned char* getArchiveData(const std::string& name);
    size_t getArchiveSize(const std::string& name) const;

    // Entry names in sorted order.
    std::vector<std::string> getEntryNames() const;

private:
    std::vector<uint8_t>& read(const std::string& name) const;

    std::unique_ptr<Zippy::ZipArchive> archive_;
    std::map<std::string, uint64_t> index_;  // name -> position in the archive
    mutable std::map<std::string, std::vector<uint8_t>> read_;
};

}  // namespace Archive
}  // namespace Util
}  // namespace Quillane
