// SPDX-License-Identifier: ISC
// Sony Wave64 files as bytes, for the tests that build them by hand: its
// GUIDs, its chunks (a size that counts their own 24-byte header, padding
// to a multiple of 8, or a size of a writer's own), the header up to the
// first chunk and a whole file of chunks. Header-only.
#ifndef TESTS_SUPPORT_WAVE64_H
#define TESTS_SUPPORT_WAVE64_H

#include <cstdint>
#include <string>

#include "wav.h"

// Wave64's first GUID, and the 12 bytes after the four characters of every
// chunk's GUID, as the file holds them.
inline const std::string kWave64Riff("riff\x2e\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 16);
inline const std::string kWave64GuidTail("\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a", 12);

// The tail of Wave64's "list" GUID, which Sony's chunks of RIFF's own names
// have.
inline const std::string kWave64ListTail("\x2f\x91\xcf\x11\xa5\xd6\x28\xdb\x04\xc1\x00\x00", 12);

// A Wave64 chunk: its GUID (the four characters of `name`, then `tail`), a
// size that counts the 24 bytes of the chunk's header, the body and padding
// to a multiple of 8.
inline std::string wave64_chunk(const std::string &name, const std::string &body,
                                const std::string &tail = kWave64GuidTail)
{
	return name + tail + le_bytes(24 + body.size(), 8) + body + std::string((8 - body.size() % 8) % 8, '\0');
}

// A Wave64 chunk as wave64_chunk makes it, but stating `stated` as its size
// (a streamed writer's, or one past the input).
inline std::string wave64_chunk_stating(const std::string &name, const std::string &body, uint64_t stated)
{
	return name + kWave64GuidTail + le_bytes(stated, 8) + body + std::string((8 - body.size() % 8) % 8, '\0');
}

// The file's header: the "riff" GUID, a size of 0 (left to the input) and
// the "wave" GUID.
inline std::string wave64_head()
{
	return kWave64Riff + le_bytes(0, 8) + "wave" + kWave64GuidTail;
}

// A whole file of `chunks`: the "riff" GUID, a size that counts all, and
// the "wave" GUID.
inline std::string wave64_file(const std::string &chunks)
{
	return kWave64Riff + le_bytes(40 + chunks.size(), 8) + "wave" + kWave64GuidTail + chunks;
}

#endif
