/*
 * Builds a ZIP archive for tests by writing the entries with libzip to a unique temporary file,
 * reading the finished file back as bytes and removing it.
 */
#include "update/zip_builder.h"

#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <unistd.h>

namespace pemola::update::testing {

std::vector<std::uint8_t> make_zip(std::vector<ZipEntry> const& entries)
{
    char path[] = "/tmp/pemola-zip-XXXXXX";
    // mkstemp makes and opens a unique file; it is closed at once because libzip opens it by path,
    // and ZIP_TRUNCATE lets libzip write over the empty file.
    int fd = ::mkstemp(path);
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file");
    ::close(fd);
    int error = 0;
    zip_t* archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot write a ZIP archive");
    for (auto const& entry : entries) {
        zip_int64_t index = 0;
        if (entry.name.ends_with('/')) {
            index = zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The buffer is not copied, so entry contents must stay alive until zip_close, which
            // is when libzip reads them.
            zip_source_t* source = zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        if (index < 0)
            throw std::runtime_error("cannot add " + entry.name + ": " + zip_strerror(archive));
        // The MS-DOS "archive" attribute is what Windows tools set on a plain file.
        constexpr zip_uint32_t dos_archive_attribute = 0x20;
        // A Unix mode goes in the high 16 bits of the external attributes, so 0100644 becomes
        // 0x81A40000.
        if (entry.unix_mode)
            zip_file_set_external_attributes(
                archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, *entry.unix_mode << 16);
        else
            zip_file_set_external_attributes(
                archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_DOS, dos_archive_attribute);
    }
    if (zip_close(archive) != 0)
        throw std::runtime_error(std::string("cannot finish the ZIP archive: ") + zip_strerror(archive));
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    return bytes;
}

} // namespace pemola::update::testing
