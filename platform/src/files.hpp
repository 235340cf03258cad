#pragma once
// Whole-file reads and the atomic replace-on-write.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <vector>

#include "platform/src/io_error.hpp"

namespace platform {

struct ReadFailure {
    bool not_found = false;
    bool too_large = false;  // longer than the reader's limit
    std::string message;
};

// The file's bytes; a file longer than `max_bytes` is refused once that
// many bytes and one more have been read.
std::expected<std::vector<std::uint8_t>, ReadFailure> read_whole_file(
    const std::filesystem::path& path, std::size_t max_bytes = SIZE_MAX);

// Creates the parent folder and its missing ancestors.
std::expected<void, IoError> create_parent_dirs(const std::filesystem::path& path);

// The temporary file a save writes first: the target's name with ".tmp" and
// this process's id appended, in the same folder.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

// Writes the bytes to the temporary file, flushes it to the disk, renames it
// over the target and flushes the folder. The target is never opened for
// writing, so an interrupted write leaves its previous content whole. The
// temporary file is removed on every failure, and the temporary files of the
// same target that processes which no longer run left behind (killed during
// a save) are removed before the write.
std::expected<void, IoError> write_file_atomic(const std::filesystem::path& target, std::span<const std::uint8_t> bytes);

}  // namespace platform
