#include "app/snapshot.h"

#include "app/config.h"
#include "common/atomic_file.h"
#include "common/base64.h"
#include "platform/file_manager.h"
#include "platform/profile.h"

#include <cerrno>
#include <system_error>

namespace pemola::app {
namespace {

constexpr std::string_view snapshot_extension = ".png";
constexpr std::string_view gone_text = "That snapshot isn't there any more";
// A chart picture is a few MiB; the base64 text of anything larger is refused before decoding.
constexpr std::size_t largest_data_chars = std::size_t { 64 } * 1024 * 1024;

bool is_kept_in_name(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_';
}

std::string system_text(int error) { return std::generic_category().message(error); }

// Written under a temporary name and renamed into place: a write that fails part of the way (a
// full disk) leaves an earlier picture of the same name whole and no cut-off file. A link planted
// at the name is refused rather than replaced, as it always was.
std::expected<void, std::string> write_replacing(std::filesystem::path const& file, std::string_view bytes)
{
    std::error_code ignored;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(file, ignored)))
        return std::unexpected(system_text(ELOOP));
    if (auto written = common::replace_file(file, bytes, common::NewFileAccess::as_umask_allows); !written)
        return std::unexpected(written.error().message());
    return {};
}

// The text after the last '.' of the last component; a name whose only '.' leads it (".png")
// and ".." have none.
std::optional<std::string_view> extension_of(std::string_view path)
{
    auto slash = path.rfind('/');
    std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (component == "..")
        return std::nullopt;
    auto dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    return component.substr(dot + 1);
}

} // namespace

std::string filter_snapshot_name(std::string_view name)
{
    std::string kept;
    for (char c : name) {
        if (is_kept_in_name(c))
            kept.push_back(c);
    }
    return kept;
}

std::filesystem::path snapshot_folder(std::filesystem::path const& profile, std::optional<std::string> const& place,
    std::optional<std::string> const& dir)
{
    // A relative folder would depend on the process's working directory: not usable.
    if (place == "folder" && dir && std::filesystem::path(*dir).is_absolute()) {
        std::error_code ignored;
        if (std::filesystem::is_directory(*dir, ignored))
            return *dir;
    }
    if (place == "downloads")
        return profile / "Downloads";
    return profile / "Pictures" / product_name;
}

std::expected<std::string, std::string> save_snapshot(std::string_view name, std::string_view data,
    std::optional<std::string> const& place, std::optional<std::string> const& dir,
    std::optional<std::filesystem::path> const& profile)
{
    std::string file_name = filter_snapshot_name(name);
    if (!file_name.ends_with(snapshot_extension))
        return std::unexpected(std::string("Bad file name"));
    if (data.size() > largest_data_chars)
        return std::unexpected(std::string("That snapshot is too large (over 64 MiB)"));
    if (!profile)
        return std::unexpected(std::string("unknown path"));

    auto folder = snapshot_folder(*profile, place, dir);
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(error.message());

    auto bytes = common::decode_base64(data);
    if (!bytes)
        return std::unexpected(bytes.error());

    auto file = folder / file_name;
    std::string_view content(reinterpret_cast<char const*>(bytes->data()), bytes->size());
    if (auto written = write_replacing(file, content); !written)
        return std::unexpected(written.error());
    return file.string();
}

std::expected<std::string, std::string> save_snapshot(std::string_view name, std::string_view data,
    std::optional<std::string> const& place, std::optional<std::string> const& dir)
{
    return save_snapshot(name, data, place, dir, platform::profile_folder());
}

std::expected<void, std::string> show_snapshot(std::string const& path, ShowFile const& show)
{
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    if (error || !std::filesystem::exists(status) || std::filesystem::is_directory(status))
        return std::unexpected(std::string(gone_text));
    if (extension_of(path) != "png")
        return std::unexpected(std::string(gone_text));
    return show(path);
}

std::expected<void, std::string> show_snapshot(std::string const& path)
{
    return show_snapshot(path, [](std::filesystem::path const& file) { return platform::show_in_file_manager(file); });
}

} // namespace pemola::app
