#include "archive/zip/zippy.h"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace Quillane {
namespace Util {
namespace Archive {
namespace Zippy {

namespace {

// Entries are read in pieces and the buffer grows with what actually
// arrives, so a damaged directory that claims a huge size cannot make us
// allocate it up front.
constexpr size_t kReadChunk = 1 << 16;
constexpr zip_uint64_t kMaxReserve = 64u << 20;

struct FileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

}  // namespace

ZipArchive::ZipArchive(const std::string& path) : path_(path) {
    int error = 0;
    // Without ZIP_CHECKCONS: that check also refuses two entries of one
    // name, which an archive may hold (the later counts).  Damage in an
    // entry still shows when it is read: its size and checksum are checked.
    archive_ = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (archive_ == nullptr) {
        throw ZipError("Error opening archive file " + path + ".");
    }
}

ZipArchive::~ZipArchive() {
    if (archive_ != nullptr) {
        zip_discard(archive_);
    }
}

std::vector<FileEntry> ZipArchive::listFiles() const {
    const zip_int64_t count = zip_get_num_entries(archive_, 0);
    if (count < 0) {
        throw ZipError("Error reading the entries of archive file " + path_ + ".");
    }
    std::vector<FileEntry> files;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (name == nullptr) {
            throw ZipError("Error reading the entries of archive file " + path_ + ".");
        }
        std::string entry(name);
        if (!entry.empty() && entry.back() == '/') {
            continue;  // a directory
        }
        files.push_back(FileEntry{static_cast<uint64_t>(i), std::move(entry)});
    }
    return files;
}

std::vector<uint8_t> ZipArchive::readEntry(const std::string& name) const {
    const zip_int64_t index = zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) {
        throw ZipError("Archive file " + path_ + " has no entry " + name + ".");
    }
    return readEntry(FileEntry{static_cast<uint64_t>(index), name});
}

std::vector<uint8_t> ZipArchive::readEntry(const FileEntry& entry) const {
    const zip_uint64_t index = entry.index;
    const std::string& name = entry.name;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_, index, 0, &stat) != 0) {
        throw ZipError("Error reading entry " + name + " of archive file " + path_ + ".");
    }
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_, index, 0));
    if (!file) {
        throw ZipError("Error reading entry " + name + " of archive file " + path_ + ".");
    }
    std::vector<uint8_t> bytes;
    if ((stat.valid & ZIP_STAT_SIZE) != 0) {
        bytes.reserve(static_cast<size_t>(std::min<zip_uint64_t>(stat.size, kMaxReserve)));
    }
    std::vector<uint8_t> chunk(kReadChunk);
    for (;;) {
        const zip_int64_t got = zip_fread(file.get(), chunk.data(), chunk.size());
        if (got < 0) {
            throw ZipError("Error reading entry " + name + " of archive file " + path_ + ".");
        }
        if (got == 0) {
            break;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
        // A damaged entry may inflate far beyond its recorded size; stop at
        // the first byte too many instead of holding it all.
        if ((stat.valid & ZIP_STAT_SIZE) != 0 && bytes.size() > stat.size) {
            throw ZipError("Entry " + name + " of archive file " + path_ + " is larger than its recorded size.");
        }
    }
    if ((stat.valid & ZIP_STAT_SIZE) != 0 && bytes.size() != stat.size) {
        throw ZipError("Error reading entry " + name + " of archive file " + path_ + ".");
    }
    return bytes;
}

}  // namespace Zippy
}  // namespace Archive
}  // namespace Util
}  // namespace Quillane
