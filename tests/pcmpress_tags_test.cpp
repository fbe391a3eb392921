// SPDX-License-Identifier: ISC
// pcmpress and the tags of the containers: what ffmpeg writes into AIFF
// (an "ID3 " chunk behind the samples), WAV (LIST INFO), CAF ("info") and
// FLAC (an ID3v2 tag in front, the stream's own comments stripped) comes
// over into the Vorbis comment header under the Vorbis names, the cover as
// METADATA_BLOCK_PICTURE with the picture's bytes; from a pipe only the
// tags in front of the samples. Tags made here hold the rest: ID3v2.2, 2.3
// and 2.4 frames in their encodings and an unsynchronised tag, the loop
// points of a WAV "smpl" chunk and of AIFF's INST and MARK, an ID3v2 value
// winning over the container's own, ENCODER never coming from the input,
// and damaged or oversized tags, which are never fatal. Tags never change
// the audio: every input decodes to exactly the audio of the same samples
// without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "audio.h"
#include "helpers.h"
#include "run.h"
#include "aiff.h"
#include "caf.h"
#include "id3.h"
#include "svx.h"
#include "wave64.h"
#include "tones.h"
#include "wav.h"

namespace {

const vt::Feed kFeeds[] = {vt::Feed::File, vt::Feed::Pipe};

const long kRate = 22050;
const long kFrames = kRate / 10; // 0.1 s

// ---------------------------------------------------------------------------
// The comments of pcmpress's stream, as the tests compare them

// How a picture stands in the lists compared: its type, MIME type,
// description and bytes. The sides, depth and colour count, which an ID3v2
// picture does not state, are left out.
std::string picture_entry(uint32_t type, const std::string &mime, const std::string &description,
                          const std::string &data)
{
	return "picture " + std::to_string(type) + " " + mime + " '" + description + "' " + data;
}

// A METADATA_BLOCK_PICTURE value (base64 of a PICTURE block) as
// picture_entry has it; "bad picture block" when the block's lengths do
// not add up to its size.
std::string picture_of(const std::string &base64)
{
	vt::PictureFields picture = vt::picture_fields(vt::base64_decode(base64));
	if (!picture.whole)
		return "bad picture block";
	return picture_entry(picture.type, picture.mime, picture.description, picture.data);
}

std::string field_name(const std::string &comment)
{
	return comment.substr(0, comment.find('='));
}

// `comments` in the order of their field names, the values of a field in
// their own order: the order of the fields in between is TagLib's.
std::vector<std::string> by_name(std::vector<std::string> comments)
{
	std::stable_sort(comments.begin(), comments.end(),
	                 [](const std::string &a, const std::string &b) { return field_name(a) < field_name(b); });
	return comments;
}

struct Encoded {
	vt::RunResult run;
	vt::Decoded decoded;
	std::vector<std::string> comments; // but the first, pictures as picture_entry has them
};

// The line that names the tags behind the samples that a pipe leaves out.
std::string behind_note(const std::string &names)
{
	return "Tags behind the samples were left out (" + names + "): give pcmpress the file itself to keep them.\n";
}

// pcmpress on `input` fed by `feed`; it must say `notes` (lines) and
// "Done." with status 0, its stream must open, and its first comment must
// be ENCODER=pcmpress.
Encoded encode(const std::string &input, vt::Feed feed, const std::string &notes = "")
{
	Encoded e;
	vt::RunOptions options;
	options.feed = feed;
	e.run = vt::run_tool("pcmpress", input, options);
	EXPECT_EQ(e.run.err, notes + "Done.\n");
	EXPECT_EQ(e.run.status, 0);
	EXPECT_EQ(e.run.signal, 0);
	e.decoded = vt::vorbisfile_decode(e.run.out);
	EXPECT_EQ(e.decoded.open_result, 0);
	if (e.decoded.open_result != 0)
		return e;
	EXPECT_FALSE(e.decoded.comments.empty());
	if (e.decoded.comments.empty())
		return e;
	EXPECT_EQ(e.decoded.comments[0], "ENCODER=pcmpress");
	for (size_t i = 1; i < e.decoded.comments.size(); i++) {
		const std::string &comment = e.decoded.comments[i];
		if (vt::starts_with(comment, "METADATA_BLOCK_PICTURE="))
			e.comments.push_back(picture_of(comment.substr(23)));
		else
			e.comments.push_back(comment);
	}
	return e;
}

// ---------------------------------------------------------------------------
// Containers made here

const vt::Planar &tones()
{
	static const vt::Planar planar = vt::channel_tones(2, kRate, kFrames);
	return planar;
}

// A WAV file of the tones, 16-bit stereo: `before` between "fmt " and
// "data", `after` behind the samples, the RIFF size counting all.
std::string tones_wav(const std::string &before, const std::string &after = "")
{
	return wav_file(false, wav_format_body(1, 2, kRate, 4, 16), vt::s16_samples(tones(), false), before, after);
}

// An AIFF file of the tones: `before` between COMM and SSND, `after`
// behind the samples.
std::string tones_aiff(const std::string &before, const std::string &after = "")
{
	return aiff_file(false, aiff_comm(2, 16, kRate), vt::s16_samples(tones(), true), before, after);
}

// A CAF file of the tones, big-endian 16-bit: `before` between "desc" and
// "data", `after` behind the samples.
std::string tones_caf(const std::string &before, const std::string &after = "")
{
	return caf_file(caf_desc(kRate, "lpcm", 0, 4, 1, 2, 16), vt::s16_samples(tones(), true), before, after);
}

// A LIST chunk of type INFO holding `fields`, each padded to even.
std::string info_list(const std::vector<std::pair<std::string, std::string>> &fields)
{
	std::string body = "INFO";
	for (const auto &field : fields)
		body += wav_chunk(field.first, field.second + std::string(1, '\0'));
	return wav_chunk("LIST", body);
}

// A RIFX file of the tones, 16-bit stereo big-endian, with an INFO list of
// `fields` in front of the samples.
std::string tones_rifx(const std::vector<std::pair<std::string, std::string>> &fields)
{
	std::string info = "INFO";
	for (const auto &field : fields)
		info += iff_chunk(field.first, field.second + std::string(1, '\0'));
	return wav_file(true, wav_fmt(true, 1, 2, kRate, 4, 16), vt::s16_samples(tones(), true), iff_chunk("LIST", info));
}

// A Wave64 file of the tones with an INFO list of `fields` in front of the
// samples.
std::string tones_wave64(const std::vector<std::pair<std::string, std::string>> &fields)
{
	std::string info = "INFO";
	for (const auto &field : fields)
		info += wav_chunk(field.first, field.second + std::string(1, '\0'));
	return wave64_file(wave64_chunk("fmt ", wav_format_body(1, 2, kRate, 4, 16)) +
	                   wave64_chunk("list", info, kWave64ListTail) +
	                   wave64_chunk("data", vt::s16_samples(tones(), false)));
}

// An RF64 file of the tones: its sizes in "ds64", an INFO list of `fields`
// in front of the samples.
std::string tones_rf64(const std::vector<std::pair<std::string, std::string>> &fields)
{
	const std::string samples = vt::s16_samples(tones(), false);
	std::string rest = "WAVE" + wav_ds64(samples.size()) + wav_chunk("fmt ", wav_format_body(1, 2, kRate, 4, 16)) +
	                   info_list(fields) + "data" + le_bytes(0xffffffff, 4) + samples;
	return "RF64" + le_bytes(0xffffffff, 4) + rest;
}

// ---------------------------------------------------------------------------
// ID3v2 tags made here

// Text encodings: ISO 8859-1, UTF-16 with a byte order mark, UTF-8.
const char kLatin1 = 0, kUtf16 = 1, kUtf8 = 3;

// UTF-16 little-endian with its byte order mark.
std::string utf16(const std::u16string &text)
{
	std::string bytes = "\xff\xfe";
	for (char16_t unit : text)
		bytes += le_bytes(unit, 2);
	return bytes;
}

// A text frame's body: the encoding, the text.
std::string text_body(char encoding, const std::string &text)
{
	return std::string(1, encoding) + text;
}

// The bytes that stand in the file for a cover: a PNG's signature and
// bytes of every value, 0xFF before others among them.
std::string cover_bytes()
{
	std::string bytes = "\x89PNG\r\n\x1a\n";
	for (int i = 0; i < 256; i++)
		bytes += (char)(255 - i);
	return bytes;
}

// ---------------------------------------------------------------------------
// ffmpeg's files

// The tags handed to ffmpeg, and what they are in the Vorbis comments.
const char kTitle[] = "Título uno", kArtist[] = "Sigur Rós", kAlbum[] = "Ágætis byrjun", kGenre[] = "Post-rock",
           kDate[] = "1999", kComment[] = "Un commentaire";

std::string ffmpeg_metadata()
{
	return vt::format("-metadata title='%s' -metadata artist='%s' -metadata album='%s' -metadata track=3/12 "
	                  "-metadata genre='%s' -metadata date=%s -metadata comment='%s'",
	                  kTitle, kArtist, kAlbum, kGenre, kDate, kComment);
}

// The comments that the tags above must give, in any order of fields.
std::vector<std::string> all_tags()
{
	return {std::string("TITLE=") + kTitle,  std::string("ARTIST=") + kArtist, std::string("ALBUM=") + kAlbum,
	        "TRACKNUMBER=3",                 "TRACKTOTAL=12",                    std::string("GENRE=") + kGenre,
	        std::string("DATE=") + kDate,    std::string("COMMENT=") + kComment};
}

// What ffmpeg writes, each with its tags and without (-map_metadata -1
// and +bitexact, which leave out the "encoder" tag), from the same
// samples; and the 16×8 PNG cover.
struct FfmpegFiles {
	bool made = false;
	std::string command;
	std::string cover;
	std::string aiff, aiff_plain, wav, wav_plain, caf, caf_plain, flac_plain;
	std::string flac_titled;   // a FLAC stream of one comment, title=Flac title
	std::string flac_pictured; // one of no comments but the cover, described "own"
};

const FfmpegFiles &ffmpeg_files()
{
	static FfmpegFiles files;
	static bool tried = false;
	if (tried)
		return files;
	tried = true;
	const std::string in = vt::format("ffmpeg -nostdin -v error -f f64le -ar %ld -ac 2 -i in.raw", kRate);
	const std::string plain = " -map_metadata -1 -fflags +bitexact ";
	files.command = "ffmpeg -nostdin -v error -f lavfi -i color=c=red:s=16x8 -frames:v 1 cover.png && " + in +
	                " -i cover.png -map 0 -map 1 -c:v copy -disposition:v attached_pic -metadata:s:v title=front "
	                "-metadata:s:v comment='Cover (front)' " +
	                ffmpeg_metadata() + " -write_id3v2 1 -c:a pcm_s16be -f aiff aiff && " + in + plain +
	                "-c:a pcm_s16be -f aiff aiff_plain && " + in + " " + ffmpeg_metadata() +
	                " -c:a pcm_s16le -f wav wav && " + in + plain + "-c:a pcm_s16le -f wav wav_plain && " + in + " " +
	                ffmpeg_metadata() + " -c:a pcm_s16le -f caf caf && " + in + plain +
	                "-c:a pcm_s16le -f caf caf_plain && " + in + plain + "-c:a flac -f flac flac_plain && " + in + plain +
	                "-metadata title='Flac title' -c:a flac -f flac flac_titled && " + in +
	                " -i cover.png -map 0 -map 1 -c:v copy -disposition:v attached_pic" + plain +
	                "-metadata:s:v title=own -metadata:s:v comment='Cover (front)' -c:a flac -f flac flac_pictured";
	int status;
	std::vector<std::string> written =
	    vt::run_in_dir(files.command, tones(),
	                   {"cover.png", "aiff", "aiff_plain", "wav", "wav_plain", "caf", "caf_plain", "flac_plain",
	                    "flac_titled", "flac_pictured"},
	                   &status);
	files.made = status == 0;
	files.cover = written[0];
	files.aiff = written[1];
	files.aiff_plain = written[2];
	files.wav = written[3];
	files.wav_plain = written[4];
	files.caf = written[5];
	files.caf_plain = written[6];
	files.flac_plain = written[7];
	files.flac_titled = written[8];
	files.flac_pictured = written[9];
	return files;
}

// The body of the first chunk named `id` of an IFF (big-endian) or RIFF
// (little-endian) file, walked from byte 12; empty when there is none.
std::string chunk_body(const std::string &file, const std::string &id, bool big_endian)
{
	for (size_t at = 12; at + 8 <= file.size();) {
		uint64_t size = big_endian ? be_at(file, at + 4, 4) : le_at(file, at + 4, 4);
		if (file.compare(at, 4, id) == 0)
			return file.substr(at + 8, size);
		at += 8 + size + (size & 1);
	}
	return "";
}

// `wav` with `chunk` behind its samples, the RIFF size grown to hold it.
std::string wav_with_chunk_behind(const std::string &wav, const std::string &chunk)
{
	std::string out = wav + chunk;
	out.replace(4, 4, le_bytes(le_at(wav, 4, 4) + chunk.size(), 4));
	return out;
}

// The ID3v2.3 tag put in front of ffmpeg's FLAC stream: the tags in
// ISO 8859-1, the year in TYER, the comment in COMM, the cover in APIC,
// and an encoder's name in TSSE, which stays out.
std::string flac_front_tag(const std::string &cover)
{
	auto text = [](const char *id, const std::string &latin1) {
		return id3_frame(3, id, text_body(kLatin1, latin1));
	};
	std::string frames = text("TIT2", "T\xedtulo uno") + text("TPE1", "Sigur R\xf3s") +
	                     text("TALB", "\xc1g\xe6tis byrjun") + text("TRCK", "3/12") + text("TCON", kGenre) +
	                     text("TYER", kDate) +
	                     id3_frame(3, "COMM", std::string(1, kLatin1) + "eng" + std::string(1, '\0') + kComment) +
	                     text("TSSE", "LAME 3.100") +
	                     id3_frame(3, "APIC", std::string(1, kLatin1) + "image/png" + std::string(1, '\0') + "\x03" +
	                                              "front" + std::string(1, '\0') + cover);
	return id3_tag(3, frames);
}

struct FfmpegCase {
	const char *name;
	// The file with its tags and the same samples without them.
	std::string (*tagged)(const FfmpegFiles &files);
	std::string (*plain)(const FfmpegFiles &files);
	// Where the tags stand: all in front of the samples (so a pipe gets
	// them too), or the container's few text chunks in front and the rest
	// behind.
	enum { InFront, Behind } where;
	// What a pipe gets, when the tags stand behind.
	std::vector<std::string> (*piped)();
	bool cover;
	const char *piped_names = nullptr; // what a pipe names as left behind, if anything
};

std::vector<std::string> nothing()
{
	return {};
}

const FfmpegCase kFfmpegCases[] = {
    // NAME and ANNO in front, the "ID3 " chunk with the cover behind SSND.
    {"AiffId3ChunkBehindTheSamples", [](const FfmpegFiles &f) { return f.aiff; },
     [](const FfmpegFiles &f) { return f.aiff_plain; }, FfmpegCase::Behind,
     []() {
	     return std::vector<std::string>{std::string("TITLE=") + kTitle, std::string("COMMENT=") + kComment};
     },
     true, "ALBUM, ARTIST, COMMENT, DATE, GENRE, TITLE, TRACKNUMBER, TRACKTOTAL, a picture"},
    // LIST INFO in front of "data", ISFT (ffmpeg's name) in it.
    {"WavListInfo", [](const FfmpegFiles &f) { return f.wav; }, [](const FfmpegFiles &f) { return f.wav_plain; },
     FfmpegCase::InFront, nothing, false},
    // ffmpeg's WAV muxer writes no ID3v2: the tag that it writes into AIFF,
    // in an "id3 " chunk behind the samples of its WAV without tags.
    {"WavId3ChunkBehindTheSamples",
     [](const FfmpegFiles &f) {
	     std::string tag = chunk_body(f.aiff, "ID3 ", true);
	     return tag.empty() ? std::string() : wav_with_chunk_behind(f.wav_plain, wav_chunk("id3 ", tag));
     },
     [](const FfmpegFiles &f) { return f.wav_plain; }, FfmpegCase::Behind, nothing, true,
     "ALBUM, ARTIST, COMMENT, DATE, GENRE, TITLE, TRACKNUMBER, TRACKTOTAL, a picture"},
    // "info" in front of "data", with ffmpeg's "encoder".
    {"CafInfo", [](const FfmpegFiles &f) { return f.caf; }, [](const FfmpegFiles &f) { return f.caf_plain; },
     FfmpegCase::InFront, nothing, false},
    // ffmpeg's FLAC stripped of its comments, an ID3v2.3 tag made here in
    // front.
    {"FlacWithoutCommentsBehindId3v23", [](const FfmpegFiles &f) { return flac_front_tag(f.cover) + f.flac_plain; },
     [](const FfmpegFiles &f) { return f.flac_plain; }, FfmpegCase::InFront, nothing, true},
};

void PrintTo(const FfmpegCase &c, std::ostream *os)
{
	*os << c.name;
}

class PcmpressTagsFfmpeg : public ::testing::TestWithParam<FfmpegCase> {};

TEST_P(PcmpressTagsFfmpeg, TagsAndCoverComeOverInTheirVorbisNames)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	const FfmpegCase &c = GetParam();
	const FfmpegFiles &files = ffmpeg_files();
	ASSERT_TRUE(files.made) << files.command;
	const std::string tagged = c.tagged(files);
	ASSERT_FALSE(tagged.empty()) << "ffmpeg wrote no ID3 chunk into its AIFF";
	// The cover is what the row says, 16 by 8 (IHDR's width and height).
	ASSERT_GE(files.cover.size(), 24u);
	ASSERT_EQ(files.cover.substr(12, 4), "IHDR");
	ASSERT_EQ(be_at(files.cover, 16, 4), 16u);
	ASSERT_EQ(be_at(files.cover, 20, 4), 8u);

	std::vector<std::string> expected = all_tags();
	if (c.cover)
		expected.push_back(picture_entry(3, "image/png", "front", files.cover));
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		Encoded e = encode(tagged, feed, feed == vt::Feed::Pipe && c.piped_names ? behind_note(c.piped_names) : "");
		std::vector<std::string> want =
		    feed == vt::Feed::Pipe && c.where == FfmpegCase::Behind ? c.piped() : expected;
		EXPECT_EQ(by_name(e.comments), by_name(want));
		// Pictures come last.
		if (c.cover && !e.comments.empty() && feed == vt::Feed::File) {
			EXPECT_TRUE(vt::starts_with(e.comments.back(), "picture ")) << e.comments.back();
		}
	}
}

// The audio of each is the audio of the same samples without the tags.
TEST_P(PcmpressTagsFfmpeg, AudioIsThatOfTheSameSamplesWithoutTags)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	const FfmpegCase &c = GetParam();
	const FfmpegFiles &files = ffmpeg_files();
	ASSERT_TRUE(files.made) << files.command;
	const std::string tagged = c.tagged(files), plain = c.plain(files);
	ASSERT_FALSE(tagged.empty());
	ASSERT_NE(tagged, plain);
	Encoded reference = encode(plain, vt::Feed::File);
	EXPECT_EQ(reference.comments, std::vector<std::string>{}) << "the file without tags has some";
	ASSERT_EQ(reference.decoded.pcm_total, kFrames);
	for (const std::string &problem : vt::misplaced(reference.decoded.audio, tones()))
		ADD_FAILURE() << "without tags: " << problem;
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		Encoded e = encode(tagged, feed, feed == vt::Feed::Pipe && c.piped_names ? behind_note(c.piped_names) : "");
		EXPECT_EQ(e.decoded.pcm_total, kFrames);
		EXPECT_TRUE(e.decoded.audio == reference.decoded.audio) << "not the audio of the file without tags";
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTagsFfmpeg, ::testing::ValuesIn(kFfmpegCases),
                         [](const ::testing::TestParamInfo<FfmpegCase> &info) { return std::string(info.param.name); });

// An ID3v2 tag in front of FLAC speaks only for what the stream lacks: not
// at all for a stream with comments of its own, and for one with a picture
// of its own but no comments, with its text alone.
TEST(PcmpressTagsFfmpegFlac, Id3InFrontSpeaksOnlyForWhatTheStreamLacks)
{
	if (!vt::have_ffmpeg())
		GTEST_SKIP() << "ffmpeg is not installed (scripts/setup.sh installs it)";
	const FfmpegFiles &files = ffmpeg_files();
	ASSERT_TRUE(files.made) << files.command;
	std::vector<std::string> text_and_own_cover = all_tags();
	text_and_own_cover.push_back(picture_entry(3, "image/png", "own", files.cover));
	const struct {
		const char *name;
		std::string flac;
		std::vector<std::string> comments;
	} cases[] = {
	    {"a stream with a comment", files.flac_titled, {"title=Flac title"}},
	    {"a stream with a picture and no comments", files.flac_pictured, text_and_own_cover},
	};
	for (const auto &c : cases) {
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + " from a " + vt::feed_name(feed));
			Encoded e = encode(flac_front_tag(files.cover) + c.flac, feed);
			EXPECT_EQ(by_name(e.comments), by_name(c.comments));
			EXPECT_EQ(e.decoded.pcm_total, kFrames);
		}
	}
}

// ---------------------------------------------------------------------------
// Tables of files made here: the input, and what the comments must be
// (but ENCODER=pcmpress, first) from a file and from a pipe.

struct TagCase {
	std::string name;
	std::string input;
	std::vector<std::string> from_file;
	std::vector<std::string> from_pipe;
	std::string piped_names = ""; // what a pipe names as left behind, if anything
};

void PrintTo(const TagCase &c, std::ostream *os)
{
	*os << c.name;
}

std::string tag_case_name(const ::testing::TestParamInfo<TagCase> &info)
{
	return info.param.name;
}

// The comments of each feed, in the order of their field names.
void expect_comments(const TagCase &c)
{
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		Encoded e = encode(c.input, feed,
		                   feed == vt::Feed::Pipe && !c.piped_names.empty() ? behind_note(c.piped_names) : "");
		EXPECT_EQ(by_name(e.comments), by_name(feed == vt::Feed::File ? c.from_file : c.from_pipe));
		EXPECT_EQ(e.decoded.pcm_total, kFrames);
	}
}

// ---------------------------------------------------------------------------
// ID3v2 frames, in a WAV "id3 " chunk and in an AIFF "ID3 " chunk, each in
// front of the samples.

struct Id3Row {
	const char *name;
	std::string tag;
	std::vector<std::string> comments;
};

std::vector<Id3Row> id3_rows()
{
	const std::string cover = cover_bytes();
	// ÿété: 0xFF 0xE9, which unsynchronisation writes 0xFF 0x00 0xE9.
	const std::string unsynchronised_frames =
	    id3_frame(3, "TIT2", text_body(kLatin1, "\xff\xe9t\xe9")) + id3_frame(3, "TPE1", text_body(kLatin1, "Plain")) +
	    id3_frame(3, "APIC", std::string(1, kLatin1) + "image/png" + std::string(1, '\0') + "\x03" +
	                             std::string(1, '\0') + cover);
	std::string unsynchronised;
	for (char c : unsynchronised_frames) {
		unsynchronised += c;
		if ((unsigned char)c == 0xff)
			unsynchronised += '\0';
	}
	return {
	    {"Id3v22TextAndPic",
	     id3_tag(2, id3_frame(2, "TT2", text_body(kLatin1, "Vingt-deux")) +
	                    id3_frame(2, "TP1", text_body(kLatin1, "Art\xe9miss")) +
	                    id3_frame(2, "TAL", text_body(kLatin1, "Old")) +
	                    id3_frame(2, "PIC", std::string(1, kLatin1) + "PNG" + "\x03" + "pic" + std::string(1, '\0') +
	                                            cover)),
	     {"TITLE=Vingt-deux", "ARTIST=Artémiss", "ALBUM=Old", picture_entry(3, "image/png", "pic", cover)}},
	    {"Id3v23Utf16TxxxCommGenreTrackDisc",
	     id3_tag(3, id3_frame(3, "TIT2", text_body(kUtf16, utf16(u"\u00c7a va \u263a"))) +
	                    id3_frame(3, "TPE1", text_body(kUtf16, utf16(u"Bj\u00f6rk"))) +
	                    id3_frame(3, "TXXX", text_body(kUtf16, utf16(u"MOOD") + std::string(2, '\0') + utf16(u"Calme"))) +
	                    id3_frame(3, "COMM",
	                              std::string(1, kUtf16) + "eng" + utf16(u"") + std::string(2, '\0') +
	                                  utf16(u"Tr\u00e8s bien")) +
	                    id3_frame(3, "TCON", text_body(kLatin1, "(8)")) +
	                    id3_frame(3, "TRCK", text_body(kLatin1, "3/12")) +
	                    id3_frame(3, "TPOS", text_body(kLatin1, "1/2"))),
	     {"TITLE=Ça va ☺", "ARTIST=Björk", "MOOD=Calme", "COMMENT=Très bien", "GENRE=Jazz", "TRACKNUMBER=3",
	      "TRACKTOTAL=12", "DISCNUMBER=1", "DISCTOTAL=2"}},
	    {"Id3v24Utf8TwoArtistsAndTdrc",
	     id3_tag(4, id3_frame(4, "TIT2", text_body(kUtf8, "Ünïcødé")) +
	                    id3_frame(4, "TPE1", text_body(kUtf8, std::string("First\0Sécond", 13))) +
	                    id3_frame(4, "TDRC", text_body(kUtf8, "2024-05-06")) +
	                    id3_frame(4, "TPE2", text_body(kUtf8, "Band")) +
	                    id3_frame(4, "TCOM", text_body(kUtf8, "Composer")) +
	                    id3_frame(4, "TCOP", text_body(kUtf8, "2024 Someone"))),
	     {"TITLE=Ünïcødé", "ARTIST=First", "ARTIST=Sécond", "DATE=2024-05-06", "ALBUMARTIST=Band",
	      "COMPOSER=Composer", "COPYRIGHT=2024 Someone"}},
	    {"Id3v23Unsynchronised", id3_tag(3, unsynchronised, 0x80),
	     {"TITLE=ÿété", "ARTIST=Plain", picture_entry(3, "image/png", "", cover)}},
	};
}

std::vector<TagCase> id3_cases()
{
	std::vector<TagCase> cases;
	for (const Id3Row &row : id3_rows()) {
		cases.push_back({std::string("Wav") + row.name, tones_wav(wav_chunk("id3 ", row.tag)), row.comments,
		                 row.comments});
		cases.push_back({std::string("Aiff") + row.name, tones_aiff(iff_chunk("ID3 ", row.tag)), row.comments,
		                 row.comments});
	}
	return cases;
}

class PcmpressId3Frames : public ::testing::TestWithParam<TagCase> {};

TEST_P(PcmpressId3Frames, ComeOverInTheirVorbisNames)
{
	expect_comments(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressId3Frames, ::testing::ValuesIn(id3_cases()), tag_case_name);

// ---------------------------------------------------------------------------
// Loop points: WAV "smpl" (first and last frame of a loop, both in it) and
// AIFF's INST sustain loop between two MARK markers.

// A "smpl" body: nine numbers, the count of `loops` (first, last frame)
// and sampler data of 0, then 24 bytes a loop.
std::string smpl_body(const std::vector<std::pair<uint32_t, uint32_t>> &loops, uint32_t stated_count)
{
	std::string body;
	for (int i = 0; i < 7; i++)
		body += le_bytes(i == 2 ? 45351 : 0, 4); // a sample period of 1/22,050 s in ns
	body += le_bytes(stated_count, 4) + le_bytes(0, 4);
	for (size_t i = 0; i < loops.size(); i++)
		body += le_bytes(i, 4) + le_bytes(0, 4) + le_bytes(loops[i].first, 4) + le_bytes(loops[i].second, 4) +
		        le_bytes(0, 4) + le_bytes(0, 4);
	return body;
}

std::string smpl(const std::vector<std::pair<uint32_t, uint32_t>> &loops)
{
	return wav_chunk("smpl", smpl_body(loops, (uint32_t)loops.size()));
}

// A MARK body of markers (id, position, name).
struct Marker {
	uint16_t id;
	uint32_t position;
	std::string name;
};

std::string mark(const std::vector<Marker> &markers)
{
	std::string body = be_bytes(markers.size(), 2);
	for (const Marker &m : markers) {
		std::string name = std::string(1, (char)m.name.size()) + m.name;
		body += be_bytes(m.id, 2) + be_bytes(m.position, 4) + name + std::string(name.size() & 1, '\0');
	}
	return iff_chunk("MARK", body);
}

// An INST chunk: notes and velocities, gain 0, the sustain loop
// (playMode, begin and end marker), a release loop of none.
std::string inst(uint16_t play_mode, uint16_t begin, uint16_t end)
{
	std::string body = std::string("\x3c\x00\x00\x7f\x00\x7f", 6) + be_bytes(0, 2) + be_bytes(play_mode, 2) +
	                   be_bytes(begin, 2) + be_bytes(end, 2) + be_bytes(0, 6);
	return iff_chunk("INST", body);
}

std::vector<TagCase> loop_cases()
{
	const std::vector<std::string> none;
	// Markers whose names (a count byte and the characters) are of odd and
	// even length, so that the pad byte of one lies between it and the
	// next: the loop's are the second and the third.
	const std::vector<Marker> markers = {{7, 5, "four"}, {1, 1000, "begin"}, {2, 3000, "end"}};
	const std::vector<std::string> aiff_loop = {"LOOPSTART=1000", "LOOPLENGTH=2000"};
	return {
	    {"WavSmplOneLoop", tones_wav(smpl({{1000, 2999}})), {"LOOPSTART=1000", "LOOPLENGTH=2000"},
	     {"LOOPSTART=1000", "LOOPLENGTH=2000"}},
	    {"WavSmplOneFrameLoop", tones_wav(smpl({{500, 500}})), {"LOOPSTART=500", "LOOPLENGTH=1"},
	     {"LOOPSTART=500", "LOOPLENGTH=1"}},
	    {"WavSmplTwoLoopsGiveTheFirst", tones_wav(smpl({{100, 199}, {500, 899}})), {"LOOPSTART=100", "LOOPLENGTH=100"},
	     {"LOOPSTART=100", "LOOPLENGTH=100"}},
	    {"WavSmplZeroLoops", tones_wav(wav_chunk("smpl", smpl_body({{100, 199}}, 0))), none, none},
	    {"WavSmplLastBeforeFirst", tones_wav(smpl({{2000, 1999}})), none, none},
	    // A loop stated, its 24 bytes cut to 12.
	    {"WavSmplBodyCutShort", tones_wav(wav_chunk("smpl", smpl_body({{100, 199}}, 1).substr(0, 48))), none, none},
	    {"WavSmplBehindTheSamples", tones_wav("", smpl({{10, 19}})), {"LOOPSTART=10", "LOOPLENGTH=10"}, none,
	     "LOOPSTART, LOOPLENGTH"},
	    {"AiffMarkBeforeInst", tones_aiff(mark(markers) + inst(1, 1, 2)), aiff_loop, aiff_loop},
	    {"AiffMarkAfterInst", tones_aiff(inst(1, 1, 2) + mark(markers)), aiff_loop, aiff_loop},
	    {"AiffBackwardForwardLoop", tones_aiff(inst(2, 2, 1) + mark({{1, 200, ""}, {2, 100, "x"}})),
	     {"LOOPSTART=100", "LOOPLENGTH=100"}, {"LOOPSTART=100", "LOOPLENGTH=100"}},
	    {"AiffMissingMarker", tones_aiff(mark(markers) + inst(1, 1, 3)), none, none},
	    {"AiffPlayModeNoLooping", tones_aiff(mark(markers) + inst(0, 1, 2)), none, none},
	    {"AiffEndBeforeBegin", tones_aiff(mark(markers) + inst(1, 2, 1)), none, none},
	    // INST in front, MARK behind SSND: a pipe never sees the markers.
	    {"AiffMarkBehindTheSamples", tones_aiff(inst(1, 1, 2), mark(markers)), aiff_loop, none, "LOOPSTART, LOOPLENGTH"},
	};
}

class PcmpressLoopPoints : public ::testing::TestWithParam<TagCase> {};

TEST_P(PcmpressLoopPoints, AsLoopstartAndLooplength)
{
	expect_comments(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressLoopPoints, ::testing::ValuesIn(loop_cases()), tag_case_name);

// ---------------------------------------------------------------------------
// Where a field is in the container's own tags and in an ID3v2 tag, ID3's
// value alone comes over; an encoder's name in the input never does.

std::string id3_title(const std::string &title)
{
	return id3_tag(3, id3_frame(3, "TIT2", text_body(kLatin1, title)));
}

std::vector<TagCase> precedence_cases()
{
	const std::string info = info_list({{"INAM", "Info title"}, {"IART", "Info artist"}});
	const std::vector<std::string> from_id3 = {"TITLE=Id3 title", "ARTIST=Info artist"};
	const std::vector<std::string> from_info = {"TITLE=Info title", "ARTIST=Info artist"};
	const std::string encoders =
	    id3_tag(3, id3_frame(3, "TSSE", text_body(kLatin1, "LAME 3.100")) +
	                   id3_frame(3, "TXXX", text_body(kLatin1, std::string("ENCODER\0by hand", 15))) +
	                   id3_frame(3, "TXXX", text_body(kLatin1, std::string("encoder\0lower", 13))) +
	                   id3_frame(3, "TIT2", text_body(kLatin1, "Id3 title")));
	return {
	    {"WavInfoAndId3TitleGiveId3s", tones_wav(info + wav_chunk("id3 ", id3_title("Id3 title"))), from_id3,
	     from_id3},
	    {"WavId3BeforeInfoGivesId3s", tones_wav(wav_chunk("ID3 ", id3_title("Id3 title")) + info), from_id3, from_id3},
	    // Behind the samples the ID3 tag is read from a file alone.
	    {"WavId3BehindTheSamplesGivesId3sFromAFile", tones_wav(info, wav_chunk("id3 ", id3_title("Id3 title"))),
	     from_id3, from_info, "TITLE"},
	    {"AiffNameAndId3TitleGiveId3s",
	     tones_aiff(iff_chunk("NAME", "Info title") + iff_chunk("AUTH", "Info artist") +
	               iff_chunk("ID3 ", id3_title("Id3 title"))),
	     from_id3, from_id3},
	    {"WavEncoderNames",
	     tones_wav(info_list({{"ISFT", "Lavf59.27.100"}, {"INAM", "Info title"}}) + wav_chunk("id3 ", encoders)),
	     {"TITLE=Id3 title"}, {"TITLE=Id3 title"}},
	    {"AiffEncoderNames", tones_aiff(iff_chunk("NAME", "Name") + iff_chunk("ID3 ", encoders)),
	     {"TITLE=Id3 title"}, {"TITLE=Id3 title"}},
	    {"CafEncoderName", tones_caf(caf_info({{"encoder", "Lavf59.27.100"}, {"title", "Caf title"}})),
	     {"TITLE=Caf title"}, {"TITLE=Caf title"}},
	};
}

class PcmpressTagPrecedence : public ::testing::TestWithParam<TagCase> {};

TEST_P(PcmpressTagPrecedence, OneValueAField)
{
	expect_comments(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressTagPrecedence, ::testing::ValuesIn(precedence_cases()),
                         tag_case_name);

// The text chunks of the containers: INFO's other fields, AIFF's and
// 8SVX's "(c) " and ANNO, CAF's other keys, and INFO text that is not UTF-8
// read as ISO 8859-1.
std::vector<TagCase> text_cases()
{
	const std::vector<std::string> info = {"TITLE=Café crème", "ARTIST=A", "ALBUM=B", "DATE=2001", "GENRE=Jazz",
	                                       "COMMENT=C", "COPYRIGHT=D", "TRACKNUMBER=4", "ENGINEER=E"};
	const std::vector<std::string> caf = {"TITLE=T", "ARTIST=A", "ALBUM=B", "TRACKNUMBER=5", "TRACKTOTAL=9",
	                                      "DATE=2002", "GENRE=G", "COMPOSER=C", "LYRICIST=L", "COMMENT=K",
	                                      "COPYRIGHT=R"};
	const std::vector<std::string> iff = {"TITLE=N", "ARTIST=Au", "COPYRIGHT=Co", "COMMENT=first", "COMMENT=second"};
	const std::string iff_chunks = iff_chunk("NAME", "N") + iff_chunk("AUTH", "Au") + iff_chunk("(c) ", "Co") +
	                               iff_chunk("ANNO", "first") + iff_chunk("ANNO", "second");
	const std::string svx_body(kFrames, '\0');
	const std::string svx = svx_file(svx_vhdr((uint32_t)kFrames, 0, kRate, 1, 0) + iff_chunks, svx_body.size(), svx_body);
	return {
	    {"WavInfoFields",
	     tones_wav(info_list({{"INAM", "Caf\xe9 cr\xe8me"}, {"IART", "A"}, {"IPRD", "B"}, {"ICRD", "2001"},
	                         {"IGNR", "Jazz"}, {"ICMT", "C"}, {"ICOP", "D"}, {"ITRK", "4"}, {"ISFT", "S"},
	                         {"IENG", "E"}})),
	     info, info},
	    {"WavInfoIprt", tones_wav(info_list({{"IPRT", "2/7"}})), {"TRACKNUMBER=2", "TRACKTOTAL=7"},
	     {"TRACKNUMBER=2", "TRACKTOTAL=7"}},
	    {"RifxInfoBigEndianSizes", tones_rifx({{"INAM", "Big"}, {"IART", "Endian"}}), {"TITLE=Big", "ARTIST=Endian"},
	     {"TITLE=Big", "ARTIST=Endian"}},
	    {"Wave64ListInfo", tones_wave64({{"INAM", "Sixty"}, {"IPRD", "Four"}}), {"TITLE=Sixty", "ALBUM=Four"},
	     {"TITLE=Sixty", "ALBUM=Four"}},
	    {"Rf64InfoBehindDs64", tones_rf64({{"INAM", "Sixty-four bits"}}), {"TITLE=Sixty-four bits"},
	     {"TITLE=Sixty-four bits"}},
	    {"CafInfoKeys",
	     tones_caf(caf_info({{"title", "T"}, {"artist", "A"}, {"album", "B"}, {"track number", "5/9"}, {"year", "2002"},
	                        {"genre", "G"}, {"composer", "C"}, {"lyricist", "L"}, {"comments", "K"},
	                        {"copyright", "R"}, {"encoder", "E"}, {"tempo", "120"}})),
	     caf, caf},
	    {"CafInfoBehindTheSamples", tones_caf("", caf_info({{"title", "Behind"}})), {"TITLE=Behind"}, {}, "TITLE"},
	    {"AiffTextChunks", tones_aiff(iff_chunks), iff, iff},
	    {"AiffTextChunksBehindTheSamples", tones_aiff("", iff_chunks), iff, {}, "TITLE, ARTIST, COPYRIGHT, COMMENT"},
	    {"SvxTextChunks", svx, iff, iff},
	};
}

class PcmpressContainerText : public ::testing::TestWithParam<TagCase> {};

TEST_P(PcmpressContainerText, ComesOverInItsVorbisName)
{
	expect_comments(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressContainerText, ::testing::ValuesIn(text_cases()), tag_case_name);

// ---------------------------------------------------------------------------
// Bad tags are never fatal: the audio is encoded as ever, "Done.", status
// 0, and it is the audio of the same file without the tags.

struct BadCase {
	std::string name;
	std::string input, plain; // with the bad tags, and the same without them
	bool check_comments;      // the comments are known:
	std::vector<std::string> comments;
};

void PrintTo(const BadCase &c, std::ostream *os)
{
	*os << c.name;
}

std::vector<BadCase> bad_cases()
{
	const std::string wav = tones_wav(""), aiff = tones_aiff("");
	const std::string tag = id3_tag(3, id3_frame(3, "TIT2", text_body(kLatin1, "A title")) +
	                                       id3_frame(3, "TPE1", text_body(kLatin1, "An artist")));
	// A tag whose second frame states 1,000 bytes, the tag 30 in all.
	std::string oversized_frame =
	    id3_frame(3, "TIT2", text_body(kLatin1, "A title")) + "TPE1" + be_bytes(1000, 4) + std::string(2, '\0');
	oversized_frame += std::string(30 - oversized_frame.size(), 'x');
	// An INFO list of 4 + 16 bytes whose INAM states 1,000.
	const std::string info_overrun = wav_chunk("LIST", "INFOINAM" + le_bytes(1000, 4) + "abcdefgh");
	const uint32_t mib17 = 17u << 20;
	return {
	    {"InfoFieldClaimsMoreThanTheList", tones_wav(info_overrun), wav, false, {}},
	    {"Id3TagCutInTheMiddleOfItsChunk", tones_wav(wav_chunk("id3 ", tag.substr(0, tag.size() / 2))), wav, false,
	     {}},
	    {"Id3FrameBeyondTheTag", tones_wav(wav_chunk("id3 ", id3_tag(3, oversized_frame))), wav, false, {}},
	    {"Id3HeaderAlone", tones_aiff(iff_chunk("ID3 ", "ID3")), aiff, true, {}},
	    {"Id3OfJunk", tones_aiff(iff_chunk("ID3 ", std::string(300, '\xff'))), aiff, true, {}},
	    {"ListBehindTheSamplesLargerThanTheFile",
	     tones_wav("", "LIST" + le_bytes(100000, 4) + "INFOINAM" + le_bytes(6, 4) + "Title"), wav, false, {}},
	    {"Id3ChunkBehindTheSamplesCutByTheEnd", tones_wav("", wav_chunk("id3 ", tag).substr(0, 20)), wav, true, {}},
	    // 17 MiB stated, a few bytes there: skipped, nothing held.
	    {"Id3ChunkOf17MiBStatedBehindTheSamples", tones_wav("", "id3 " + le_bytes(mib17, 4) + tag), wav, true, {}},
	    {"AiffId3ChunkOf17MiBStatedBehindTheSamples", tones_aiff("", "ID3 " + be_bytes(mib17, 4) + tag), aiff, true,
	     {}},
	    {"SmplBehindTheSamplesCutByTheEnd", tones_wav("", smpl({{1, 2}}).substr(0, 50)), wav, true, {}},
	    {"MarkOfMoreMarkersThanItHolds",
	     tones_aiff(inst(1, 1, 2) + iff_chunk("MARK", be_bytes(5000, 2) + be_bytes(1, 2) + be_bytes(9, 4) + "\x01")),
	     aiff, true, {}},
	    {"InstCutShort", tones_aiff(mark({{1, 1, ""}, {2, 5, ""}}) + iff_chunk("INST", "\x3c\x00")), aiff, true, {}},
	    {"CafInfoOfMoreEntriesThanItHolds",
	     tones_caf("info" + be_bytes(12, 8) + be_bytes(1000000, 4) + std::string("title\0T", 7) + "x"), tones_caf(""),
	     false, {}},
	    // Not UTF-8: read as ISO 8859-1.
	    {"InfoTextNotUtf8", tones_wav(info_list({{"INAM", "Caf\xe9 \xff\xfe"}, {"IART", "\xc3("}})), wav, true,
	     {"TITLE=Café ÿþ", "ARTIST=Ã("}},
	};
}

class PcmpressBadTags : public ::testing::TestWithParam<BadCase> {};

TEST_P(PcmpressBadTags, AreNeverFatal)
{
	const BadCase &c = GetParam();
	ASSERT_NE(c.input, c.plain);
	Encoded reference = encode(c.plain, vt::Feed::File);
	ASSERT_EQ(reference.decoded.pcm_total, kFrames);
	for (vt::Feed feed : kFeeds) {
		SCOPED_TRACE(std::string("from a ") + vt::feed_name(feed));
		Encoded e = encode(c.input, feed);
		EXPECT_EQ(e.decoded.pcm_total, kFrames);
		EXPECT_TRUE(e.decoded.audio == reference.decoded.audio) << "not the audio of the file without the tags";
		if (c.check_comments) {
			EXPECT_EQ(by_name(e.comments), by_name(c.comments));
		}
		for (const std::string &comment : e.decoded.comments)
			EXPECT_NE(comment.find('='), std::string::npos) << comment;
	}
}

INSTANTIATE_TEST_SUITE_P(Pcmpress, PcmpressBadTags, ::testing::ValuesIn(bad_cases()),
                         [](const ::testing::TestParamInfo<BadCase> &info) { return info.param.name; });

// A tag chunk of up to 16 MiB is held and read; one larger is skipped
// unread, the samples behind it encoded all the same.
TEST(PcmpressTagSize, Id3ChunkOfMoreThan16MiBIsSkipped)
{
	const std::string tag = id3_title("Held");
	const std::string wav = tones_wav("");
	const uint32_t mib16 = 16u << 20;
	struct {
		const char *name;
		uint32_t size;
		std::vector<std::string> comments;
	} sizes[] = {{"16 MiB", mib16, {"TITLE=Held"}}, {"16 MiB and 2 bytes", mib16 + 2, {}}};
	Encoded reference = encode(wav, vt::Feed::File);
	for (const auto &size : sizes) {
		const std::string input = tones_wav(wav_chunk("id3 ", tag + std::string(size.size - tag.size(), '\0')));
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(size.name) + " from a " + vt::feed_name(feed));
			Encoded e = encode(input, feed);
			EXPECT_EQ(e.comments, size.comments);
			EXPECT_TRUE(e.decoded.audio == reference.decoded.audio);
		}
	}
}

// A data size beyond what the file can be gone into (an RF64 "ds64" of
// 2^50 bytes, which no file system here seeks to; a Wave64 size past 2^63):
// the tags behind the samples cannot be looked for, and the samples that
// are there are encoded from a file as from a pipe, with the tags in front
// of them.
TEST(PcmpressTagSize, SamplesStatedBeyondWhatTheFileCanBeGoneIntoStillEncode)
{
	const std::string samples = vt::s16_samples(tones(), false);
	const std::string info = "INFO" + wav_chunk("INAM", std::string("In front", 9));
	const std::string rf64_rest = "WAVE" +
	                              wav_chunk("ds64", le_bytes(0, 8) + le_bytes(uint64_t(1) << 50, 8) + le_bytes(0, 8) +
	                                                    le_bytes(0, 4)) +
	                              wav_chunk("fmt ", wav_format_body(1, 2, kRate, 4, 16)) + wav_chunk("LIST", info) +
	                              "data" + le_bytes(0xffffffff, 4) + samples;
	const std::string wave64_chunks = wave64_chunk("fmt ", wav_format_body(1, 2, kRate, 4, 16)) +
	                                  wave64_chunk("list", info, kWave64ListTail) + "data" + kWave64GuidTail +
	                                  le_bytes((uint64_t(1) << 63) + 24, 8) + samples;
	struct {
		const char *name;
		std::string input;
	} cases[] = {
	    {"RF64 of 2^50 bytes", "RF64" + le_bytes(0xffffffff, 4) + rf64_rest},
	    {"Wave64 of 2^63 bytes", kWave64Riff + le_bytes(40 + wave64_chunks.size(), 8) + "wave" + kWave64GuidTail +
	                                 wave64_chunks},
	};
	Encoded reference = encode(tones_wav(""), vt::Feed::File);
	for (const auto &c : cases) {
		for (vt::Feed feed : kFeeds) {
			SCOPED_TRACE(std::string(c.name) + " from a " + vt::feed_name(feed));
			Encoded e = encode(c.input, feed);
			EXPECT_EQ(e.comments, std::vector<std::string>{"TITLE=In front"});
			EXPECT_TRUE(e.decoded.audio == reference.decoded.audio);
		}
	}
}

} // namespace
