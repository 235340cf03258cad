#pragma once
// Whole-file reads and the atomic replace-on-write.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/src/io_error.hpp"

namespace platform {

// The text of a refusal of what is not a regular file.
inline constexpr std::string_view NOT_REGULAR_TEXT = "not a regular file";

struct ReadFailure {
    bool not_found = false;
    bool too_large = false;  // longer than the reader's limit
    std::string message;
    bool not_regular = false;  // a named pipe, a device, a folder…: refused unread
};

// The file's bytes; a file longer than `max_bytes` is refused once that
// many bytes and one more have been read.
std::expected<std::vector<std::uint8_t>, ReadFailure> read_whole_file(
    const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);

// Whether a link as the path's last part is followed or refused.
enum class FinalLink { Follow, Refuse };

// A user's file read as read_whole_file reads it, but only when it is a
// regular file, and without ever waiting to open it: anything else (a named
// pipe, whose open would wait for a writer and whose reads for data; a
// device; a folder) is refused as not_regular before a byte is read, with
// "not a regular file" ("Is a directory" and its number for a folder).
// With FinalLink::Refuse a link as the last part is refused the same way,
// except that a link to nothing is not_found like the file it names.
std::expected<std::vector<std::uint8_t>, ReadFailure> read_regular_file(const std::filesystem::path& path,
                                                                         std::size_t max_bytes = SIZE_MAX,
                                                                         FinalLink final_link = FinalLink::Follow);

// The file a path names: absolute, with every link and "." and ".." resolved
// as far as the path exists. A missing end (a file still to be written, in
// folders still to be made) is kept as written after the resolved part, and
// so is a link that points nowhere.
std::expected<std::filesystem::path, IoError> real_file_path(const std::filesystem::path& path);

// Creates the parent folder and its missing ancestors.
std::expected<void, IoError> create_parent_dirs(const std::filesystem::path& path);

// The temporary file a save writes first: the target's name with ".tmp" and
// this process's id appended, in the same folder.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes the bytes to the temporary file, flushes it to the disk, renames it
// over the target and flushes the folder. Whatever lies at the temporary
// name (a named pipe, a link) is removed and a new file made there, never
// opened. The target is never opened for
// writing, so an interrupted write leaves its previous content whole. The
// temporary file is removed on every failure, and the temporary files of the
// same target that processes which no longer run left behind (killed during
// a save) are removed before the write.
std::expected<void, IoError> write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace platform
