#pragma once

// The members of a JSON Lines audit that a later audit reads back, named once for the
// writer and the reader. Each is a member of an object's top level unless said.

#include <string_view>

namespace wavpeek::audit {

// The file: "file", and "file_bytes" (hex) when its name is not UTF-8.
inline constexpr std::string_view File = "file";
inline constexpr std::string_view FileBytes = "file_bytes";
// The stamp: "size", "mtime" (seconds and nanoseconds as text), "inode", "device".
inline constexpr std::string_view Size = "size";
inline constexpr std::string_view Mtime = "mtime";
inline constexpr std::string_view Inode = "inode";
inline constexpr std::string_view Device = "device";
// The samples' digest (hex), beside the stamp.
inline constexpr std::string_view Md5 = "md5";
// The first member of the file's structure: the head before it is all the scan of a
// previous audit reads of each object.
inline constexpr std::string_view Chunks = "chunks";
// "data", an object, and its "duration" in seconds.
inline constexpr std::string_view Data = "data";
inline constexpr std::string_view Duration = "duration";
// "diagnostics", an array of objects, each "accepted" when --accept named its code.
inline constexpr std::string_view Diagnostics = "diagnostics";
inline constexpr std::string_view Accepted = "accepted";
inline constexpr std::string_view Errors = "errors";
inline constexpr std::string_view Warnings = "warnings";
// The whole file's digest (hex), beside the samples'.
inline constexpr std::string_view FileMd5 = "file_md5";
// When the file was last read whole, in UTC ("2026-12-15T01:30:00Z"), and the rules
// it was checked under ("ebu", "fadgi"; none without --rules).
inline constexpr std::string_view Read = "read";
inline constexpr std::string_view Rules = "rules";
// An object in place of a file's report: why it could not be read.
inline constexpr std::string_view Error = "error";
// Marks: a file written again from the previous audit, a file of it not found, one of
// it that tonight did not reach (kept as it was), one found under another name.
inline constexpr std::string_view Unchanged = "unchanged";
inline constexpr std::string_view Gone = "gone";
inline constexpr std::string_view NotReadTonight = "not_read_tonight";
inline constexpr std::string_view RenamedFrom = "renamed_from";
// The closing object of an audit: {"audit": {...}}, with "complete" true when the run
// looked at everything it was asked to, and the "folder" its names are relative to.
inline constexpr std::string_view Audit = "audit";
inline constexpr std::string_view Complete = "complete";
inline constexpr std::string_view Folder = "folder";

}  // namespace wavpeek::audit
