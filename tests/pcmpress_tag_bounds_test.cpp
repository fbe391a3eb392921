// SPDX-License-Identifier: ISC
// pcmpress on tags that a hostile sender makes: every tag reader keeps at
// most 10,000 fields and 24 MiB of them, and TagLib reads no more than
// 10,000 frames of an ID3v2 tag, whatever the input holds. What lies
// beyond is left out, said in one line before "Done." (status 0); the
// audio is that of the same samples without the tags; and the run stays
// within a memory limit (RLIMIT_AS) that the unbounded readers went far
// beyond (an ID3v2 chunk of 16 MiB in minimal frames took 1 GB). Time is
// not measured here: bench/ shows it flat against the number of fields.
#include <gtest/gtest.h>

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio.h"
#include "helpers.h"
#include "run.h"
#include "sound_headers.h"
#include "tones.h"
#include "wav.h"

namespace {

const long kRate = 22050;
const long kFrames = kRate / 10;
const size_t kFieldsMost = 10000;
const char kBoundNote[] = "Tags beyond the first 10000 fields or 24 MiB were left out.\n";

// Address space for a run: the hostile inputs below needed 81 MB to 1 GB
// before they were bounded. ASan reserves terabytes of address space, so a
// sanitized build runs without a limit.
const long kMemoryLimit = 64L << 20;

const vt::Planar &tones()
{
	static const vt::Planar planar = vt::channel_tones(2, kRate, kFrames);
	return planar;
}

std::string wav_chunk(const std::string &id, const std::string &body)
{
	return id + le_bytes(body.size(), 4) + body + std::string(body.size() & 1, '\0');
}

std::string wav_file(const std::string &before)
{
	std::string rest = "WAVE" + wav_chunk("fmt ", wav_format_body(1, 2, kRate, 4, 16)) + before +
	                   wav_chunk("data", vt::s16_samples(tones(), false));
	return "RIFF" + le_bytes(rest.size(), 4) + rest;
}

std::string aiff_file(const std::string &before)
{
	std::string chunks = iff_chunk("COMM", aiff_comm(2, 16, kRate)) + before +
	                     iff_chunk("SSND", std::string(8, '\0') + vt::s16_samples(tones(), true));
	return "FORM" + be_bytes(4 + chunks.size(), 4) + "AIFF" + chunks;
}

std::string caf_file(const std::string &before)
{
	const std::string samples = vt::s16_samples(tones(), true);
	std::string desc = caf_desc(kRate, "lpcm", 0, 4, 1, 2, 16);
	return std::string("caff\x00\x01\x00\x00", 8) + "desc" + be_bytes(desc.size(), 8) + desc + before + "data" +
	       be_bytes(4 + samples.size(), 8) + std::string(4, '\0') + samples;
}

// A TXXX frame of ID3v2.`version` in ISO 8859-1: description, value.
std::string txxx(int version, const std::string &description, const std::string &value)
{
	return id3_frame(version, version == 2 ? "TXX" : "TXXX", std::string(1, '\0') + description + '\0' + value);
}

// The description of the i-th TXXX frame, and its field name.
std::string description(size_t i)
{
	return vt::format("x%05zu", i);
}

std::string field(size_t i)
{
	return vt::format("X%05zu", i);
}

// `bytes` unsynchronised: a 0 after every 0xFF.
std::string unsynchronised(const std::string &bytes)
{
	std::string out;
	for (char c : bytes) {
		out += c;
		if ((unsigned char)c == 0xff)
			out += '\0';
	}
	return out;
}

struct Encoded {
	vt::RunResult run;
	vt::Decoded decoded;
	std::vector<std::string> comments; // but ENCODER=pcmpress
};

// pcmpress on `input` from a regular file, within the memory limit.
Encoded encode(const std::string &input, long memory_limit = kMemoryLimit)
{
	vt::RunOptions options;
	options.memory_limit_bytes = vt::sanitized ? 0 : memory_limit;
	Encoded e;
	e.run = vt::run_tool("pcmpress", input, options);
	e.decoded = vt::vorbisfile_decode(e.run.out);
	if (e.decoded.open_result == 0 && !e.decoded.comments.empty())
		e.comments.assign(e.decoded.comments.begin() + 1, e.decoded.comments.end());
	return e;
}

// The audio of the same samples without the tags, in each container.
const vt::Decoded &plain(const std::string &container)
{
	static vt::Decoded wav, aiff, caf;
	vt::Decoded &decoded = container == "WAV" ? wav : container == "AIFF" ? aiff : caf;
	if (decoded.audio.empty())
		decoded = encode(container == "WAV" ? wav_file("") : container == "AIFF" ? aiff_file("") : caf_file("")).decoded;
	return decoded;
}

struct BoundCase {
	std::string name;
	std::string container; // whose audio without tags the run's must be
	std::string input;
	std::vector<std::string> comments; // what is kept, in order
	bool bounded;                      // the note is said
};

void PrintTo(const BoundCase &c, std::ostream *os)
{
	*os << c.name;
}

// The i-th of `count` TXXX fields, the first `count` of them.
std::vector<std::string> txxx_fields(size_t count, const std::string &value)
{
	std::vector<std::string> fields;
	for (size_t i = 0; i < count; i++)
		fields.push_back(field(i) + "=" + value);
	return fields;
}

std::vector<BoundCase> bound_cases()
{
	std::vector<BoundCase> cases;

	// 60,000 text chunks of a few bytes, then an ID3 chunk of 60,000 TXXX
	// frames (1.7 MB; 2.3 s and 81 MB when the merge of the two compared
	// every pair): the first 10,000 fields, the text chunks', are kept.
	{
		std::string texts, frames;
		std::vector<std::string> kept;
		for (size_t i = 0; i < 60000; i++) {
			texts += iff_chunk("ANNO", vt::format("c%zu", i));
			frames += txxx(3, description(i), "v");
			if (i < kFieldsMost)
				kept.push_back(vt::format("COMMENT=c%zu", i));
		}
		cases.push_back({"AiffOf60000TextChunksAndAnId3ChunkOf60000Frames", "AIFF",
		                 aiff_file(texts + iff_chunk("ID3 ", id3_tag(3, frames))), kept, true});
	}
	// The ID3 chunk first: its 9,000 fields, then the container's own up
	// to 10,000 in all; the own title gives way to ID3's, and the order
	// stays the file's, own fields first.
	{
		std::string frames = id3_frame(3, "TIT2", std::string(1, '\0') + "Id3 title"), texts = iff_chunk("NAME", "Own");
		for (size_t i = 0; i < 8999; i++)
			frames += txxx(3, description(i), "v");
		std::vector<std::string> kept;
		for (size_t i = 0; i < 3000; i++) {
			texts += iff_chunk("ANNO", vt::format("c%zu", i));
			if (i < 999)
				kept.push_back(vt::format("COMMENT=c%zu", i));
		}
		kept.push_back("TITLE=Id3 title");
		std::vector<std::string> id3 = txxx_fields(8999, "v");
		kept.insert(kept.end(), id3.begin(), id3.end());
		cases.push_back({"AiffId3ChunkInFrontOfTextChunks", "AIFF", aiff_file(iff_chunk("ID3 ", id3_tag(3, frames)) + texts),
		                 kept, true});
	}
	// An "id3 " chunk just under 16 MiB of minimal TXXX frames, 19 bytes
	// each (883,000 of them: 1 GB when TagLib was handed all).
	{
		std::string frames;
		size_t count = 0;
		while (frames.size() + 19 <= (16u << 20) - 10)
			frames += txxx(3, description(count++ % 100000), "v");
		cases.push_back({"WavId3ChunkOf16MiBOfMinimalFrames", "WAV", wav_file(wav_chunk("id3 ", id3_tag(3, frames))),
		                 txxx_fields(kFieldsMost, "v"), true});
	}
	// The frames are walked as TagLib reads each version: 2.2's 6-byte
	// headers, 2.3 unsynchronised as a whole (its values hold 0xFF: a walk
	// of the bytes as they stand goes astray), 2.3 and 2.4 behind an
	// extended header, 2.4's syncsafe sizes beyond 127; and 2.4 sizes
	// written plain, as iTunes did, which TagLib reads where only they lead
	// to the next frame.
	{
		const size_t count = kFieldsMost + 50;
		const std::string long_value(200, 'w');
		std::string v22, v23, v23_extended, v24, v24_plain_sizes;
		for (size_t i = 0; i < count; i++) {
			v22 += txxx(2, description(i), "v");
			v23 += txxx(3, description(i), "\xff\xe9");
			v23_extended += txxx(3, description(i), "v");
			v24 += txxx(4, description(i), long_value);
			std::string plain = txxx(3, description(i), long_value);
			v24_plain_sizes += plain;
		}
		// 2.3: its size, flags, padding size. TagLib 1.13 takes the size as
		// counting itself, as 2.4's does (a size of 6 would put it on the
		// zero bytes of the padding size, where it reads no frame), and
		// the frames are counted where TagLib reads them.
		const std::string extended23 = be_bytes(10, 4) + std::string(6, '\0');
		// 2.4: its syncsafe size (6, counting itself), one flag byte, none set.
		const std::string extended24 = id3_syncsafe(6) + "\x01" + std::string(1, '\0');
		cases.push_back({"Id3v22Frames", "WAV", wav_file(wav_chunk("id3 ", id3_tag(2, v22))),
		                 txxx_fields(kFieldsMost, "v"), true});
		cases.push_back({"Id3v23Unsynchronised", "WAV",
		                 wav_file(wav_chunk("id3 ", id3_tag(3, unsynchronised(v23), 0x80))),
		                 txxx_fields(kFieldsMost, "ÿé"), true});
		cases.push_back({"Id3v23ExtendedHeader", "WAV",
		                 wav_file(wav_chunk("id3 ", id3_tag(3, extended23 + v23_extended, 0x40))),
		                 txxx_fields(kFieldsMost, "v"), true});
		cases.push_back({"Id3v24ExtendedHeaderAndSyncsafeSizes", "WAV",
		                 wav_file(wav_chunk("id3 ", id3_tag(4, extended24 + v24, 0x40))),
		                 txxx_fields(kFieldsMost, long_value), true});
		cases.push_back({"Id3v24PlainSizes", "WAV", wav_file(wav_chunk("id3 ", id3_tag(4, v24_plain_sizes))),
		                 txxx_fields(kFieldsMost, long_value), true});
		// At the bound and no further: nothing is left out, nothing said.
		std::string exactly;
		for (size_t i = 0; i < kFieldsMost; i++)
			exactly += txxx(3, description(i), "v");
		cases.push_back({"Id3OfExactly10000Frames", "WAV", wav_file(wav_chunk("id3 ", id3_tag(3, exactly))),
		                 txxx_fields(kFieldsMost, "v"), false});
	}
	// An INFO list just under 16 MiB of fields of 1.6 million names (TagLib
	// makes an entry of each), the title among them at the end.
	{
		std::string info = "INFO";
		for (uint32_t i = 0; info.size() < (16u << 20) - 100; i++) {
			std::string id = {(char)('A' + i % 26), (char)('A' + i / 26 % 26), (char)('A' + i / 676 % 26),
			                  (char)('a' + i / 17576 % 26)};
			info += wav_chunk(id, "x");
		}
		info += wav_chunk("INAM", std::string("Last\0", 5));
		cases.push_back({"WavInfoOfMillionsOfFieldNames", "WAV", wav_file(wav_chunk("LIST", info)), {"TITLE=Last"},
		                 false});
	}
	// CAF "info" of 20,000 comments: the first 10,000.
	{
		std::string body = be_bytes(20000, 4);
		std::vector<std::string> kept;
		for (size_t i = 0; i < 20000; i++) {
			body += std::string("comment\0", 8) + vt::format("c%zu", i) + '\0';
			if (i < kFieldsMost)
				kept.push_back(vt::format("COMMENT=c%zu", i));
		}
		cases.push_back({"CafInfoOf20000Entries", "CAF", caf_file("info" + be_bytes(body.size(), 8) + body), kept,
		                 true});
	}
	// Text chunks of 16 MiB each, seven of them: the fields' bytes are
	// bounded too, at 24 MiB: the first chunk only is kept.
	{
		const std::string big((16u << 20) - 16, 'a');
		std::string chunks;
		for (int i = 0; i < 7; i++)
			chunks += iff_chunk("ANNO", big);
		cases.push_back({"AiffTextChunksOf16MiBEach", "AIFF", aiff_file(chunks), {"COMMENT=" + big}, true});
	}
	// Two text chunks that fill the bytes' bound all but exactly: both kept,
	// nothing said, and within the memory limit.
	{
		const std::string half((12u << 20) - 64, 'b');
		cases.push_back({"AiffTextUpTo24MiBIsKeptWhole", "AIFF", aiff_file(iff_chunk("ANNO", half) + iff_chunk("NAME", half)),
		                 {"COMMENT=" + half, "TITLE=" + half}, false});
	}
	return cases;
}

class PcmpressTagBounds : public ::testing::TestWithParam<BoundCase> {};

TEST_P(PcmpressTagBounds, BeyondTheBoundsTagsAreLeftOutAndSaid)
{
	const BoundCase &c = GetParam();
	Encoded e = encode(c.input, kMemoryLimit);
	EXPECT_EQ(e.run.status, 0);
	EXPECT_EQ(e.run.err, std::string(c.bounded ? kBoundNote : "") + "Done.\n");
	ASSERT_EQ(e.decoded.open_result, 0);
	ASSERT_FALSE(e.decoded.comments.empty());
	EXPECT_EQ(e.decoded.comments[0], "ENCODER=pcmpress");
	EXPECT_EQ(e.comments.size(), c.comments.size());
	EXPECT_TRUE(e.comments == c.comments) << "not the fields expected, in their order";
	EXPECT_TRUE(e.decoded.audio == plain(c.container).audio) << "not the audio of the file without tags";
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTagBounds, ::testing::ValuesIn(bound_cases()),
                         [](const ::testing::TestParamInfo<BoundCase> &info) { return info.param.name; });

// ---------------------------------------------------------------------------
// FLAC: the stream's comments and pictures, as libFLAC hands them over.

FLAC__StreamEncoderWriteStatus flac_write(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes,
                                          uint32_t, uint32_t, void *data)
{
	((std::string *)data)->append((const char *)buffer, bytes);
	return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

// The tones as a 16-bit FLAC stream with `blocks` as its metadata (libFLAC
// adds a VORBIS_COMMENT block of its own where none is given).
std::string flac_stream(std::vector<FLAC__StreamMetadata *> blocks)
{
	std::string bytes;
	FLAC__StreamEncoder *encoder = FLAC__stream_encoder_new();
	bool ok = encoder != nullptr && FLAC__stream_encoder_set_channels(encoder, 2) &&
	          FLAC__stream_encoder_set_bits_per_sample(encoder, 16) &&
	          FLAC__stream_encoder_set_sample_rate(encoder, kRate) &&
	          (blocks.empty() || FLAC__stream_encoder_set_metadata(encoder, blocks.data(), (uint32_t)blocks.size())) &&
	          FLAC__stream_encoder_init_stream(encoder, flac_write, nullptr, nullptr, nullptr, &bytes) ==
	              FLAC__STREAM_ENCODER_INIT_STATUS_OK;
	std::vector<FLAC__int32> interleaved;
	for (long i = 0; i < kFrames; i++)
		for (int c = 0; c < 2; c++)
			interleaved.push_back((FLAC__int32)(tones()[c][i] * 16384));
	ok = ok && FLAC__stream_encoder_process_interleaved(encoder, interleaved.data(), (uint32_t)kFrames);
	ok = encoder != nullptr && FLAC__stream_encoder_finish(encoder) && ok;
	if (encoder != nullptr)
		FLAC__stream_encoder_delete(encoder);
	for (FLAC__StreamMetadata *block : blocks)
		FLAC__metadata_object_delete(block);
	return ok ? bytes : "";
}

TEST(PcmpressTagBoundsFlac, CommentsBeyond10000AreLeftOut)
{
	FLAC__StreamMetadata *comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
	ASSERT_NE(comments, nullptr);
	std::vector<std::string> kept;
	for (size_t i = 0; i < 20000; i++) {
		std::string entry = vt::format("NOTE=n%zu", i);
		FLAC__StreamMetadata_VorbisComment_Entry e = {(FLAC__uint32)entry.size(), (FLAC__byte *)&entry[0]};
		ASSERT_TRUE(FLAC__metadata_object_vorbiscomment_append_comment(comments, e, true));
		if (i < kFieldsMost)
			kept.push_back(entry);
	}
	const std::string flac = flac_stream({comments}), plain_flac = flac_stream({});
	ASSERT_FALSE(flac.empty());
	ASSERT_FALSE(plain_flac.empty());
	Encoded e = encode(flac), reference = encode(plain_flac);
	EXPECT_EQ(e.run.status, 0);
	EXPECT_EQ(e.run.err, std::string(kBoundNote) + "Done.\n");
	EXPECT_TRUE(e.comments == kept) << e.comments.size() << " comments, not the first 10000";
	ASSERT_EQ(reference.run.status, 0);
	EXPECT_TRUE(e.decoded.audio == reference.decoded.audio);
}

// Pictures of 10 MiB each: the first fits in the 24 MiB, the second not.
TEST(PcmpressTagBoundsFlac, PicturesBeyond24MiBAreLeftOut)
{
	std::vector<FLAC__StreamMetadata *> blocks;
	const std::string data(10u << 20, '\x5a');
	for (int i = 0; i < 3; i++) {
		FLAC__StreamMetadata *picture = FLAC__metadata_object_new(FLAC__METADATA_TYPE_PICTURE);
		ASSERT_NE(picture, nullptr);
		picture->data.picture.type = FLAC__STREAM_METADATA_PICTURE_TYPE_FRONT_COVER;
		ASSERT_TRUE(FLAC__metadata_object_picture_set_mime_type(picture, (char *)"image/png", true));
		std::string description = vt::format("cover %d", i);
		ASSERT_TRUE(FLAC__metadata_object_picture_set_description(picture, (FLAC__byte *)&description[0], true));
		ASSERT_TRUE(FLAC__metadata_object_picture_set_data(picture, (FLAC__byte *)data.data(), (FLAC__uint32)data.size(),
		                                                   true));
		blocks.push_back(picture);
	}
	const std::string flac = flac_stream(blocks);
	ASSERT_FALSE(flac.empty());
	Encoded e = encode(flac);
	EXPECT_EQ(e.run.status, 0);
	EXPECT_EQ(e.run.err, std::string(kBoundNote) + "Done.\n");
	ASSERT_EQ(e.comments.size(), 1u);
	vt::PictureFields picture =
	    vt::picture_fields(vt::base64_decode(e.comments[0].substr(e.comments[0].find('=') + 1)));
	EXPECT_EQ(picture.description, "cover 0");
	EXPECT_TRUE(picture.data == data);
}

} // namespace
