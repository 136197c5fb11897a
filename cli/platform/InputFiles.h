#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/image/FileStream.h"
#include "core/image/ImageSelection.h"

// The files named on the command line, checked before any work starts so
// that a wrong name gets one clear line instead of a run that fails later.

// Opens `path` for reading and checks through that same open that it is a
// regular file this process can read; the caller then reads it through the
// handle returned, so that the name cannot be swapped for something else (a
// FIFO, a device) between the check and the read. The open does not block
// on a FIFO. Null with a reason such as "No such file or directory" or "is a
// directory" otherwise.
FileHandle openRegularFile(const std::string& path, std::string& reason);

// Reads a regular file into `bytes` unless it is longer than `limit` bytes.
// `length` is the file's length as learned from the open file before any
// byte is read; a longer file is not read at all, and one that grows while
// it is read stops at limit + 1 bytes. False with a reason when it cannot be
// opened or read.
bool readFileUpTo(const std::string& path, uint64_t limit, std::string& bytes, uint64_t& length,
                  std::string& reason);

// True when `path` names the file that is this process's standard output
// ("-", /dev/stdout, or the very file it was redirected to).
bool namesStandardOutput(const std::string& path);

// True when `a` and `b` both name an existing file and it is the same one
// (its device and inode, or on Windows its volume and file index), however
// each is spelt: through a link, with "./", in another case.
bool sameFile(const std::string& a, const std::string& b);

// Standard output set up for bytes that are no text (binary mode on
// Windows).
FILE* standardOutputForBytes();

// How this system's paths separate their folders, for the image's name in
// the log: on Windows '\\' and '/', elsewhere '/' alone (a backslash is part
// of a name there).
PathSyntax hostPathSyntax();
