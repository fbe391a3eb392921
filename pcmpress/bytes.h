// SPDX-License-Identifier: ISC
// Numbers out of the bytes that hold them, in the byte order that the file
// states, whatever the host's: every container field and every sample is
// read through these. Compilers make one load (and a swap where the orders
// differ) of each.
#ifndef PCMPRESS_BYTES_H
#define PCMPRESS_BYTES_H

#include <cstdint>

inline uint32_t le16(const unsigned char *in)
{
	return (uint32_t)in[0] | (uint32_t)in[1] << 8;
}

inline uint32_t le24(const unsigned char *in)
{
	return (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16;
}

inline uint32_t le32(const unsigned char *in)
{
	return (uint32_t)in[0] | (uint32_t)in[1] << 8 | (uint32_t)in[2] << 16 | (uint32_t)in[3] << 24;
}

inline uint64_t le64(const unsigned char *in)
{
	return (uint64_t)le32(in + 4) << 32 | le32(in);
}

inline uint32_t be16(const unsigned char *in)
{
	return (uint32_t)in[0] << 8 | (uint32_t)in[1];
}

inline uint32_t be24(const unsigned char *in)
{
	return (uint32_t)in[0] << 16 | (uint32_t)in[1] << 8 | (uint32_t)in[2];
}

inline uint32_t be32(const unsigned char *in)
{
	return (uint32_t)in[0] << 24 | (uint32_t)in[1] << 16 | (uint32_t)in[2] << 8 | (uint32_t)in[3];
}

inline uint64_t be64(const unsigned char *in)
{
	return (uint64_t)be32(in) << 32 | be32(in + 4);
}

#endif
