// SPDX-License-Identifier: ISC
// An ID3v2 tag (2.2, 2.3 or 2.4: in a WAV or AIFF chunk, or in front of
// FLAC, where it is taken first), read by TagLib from the bytes held: the text frames under their
// Vorbis names, as UTF-8 (TIT2 TITLE, TPE1 ARTIST, TPE2 ALBUMARTIST, TALB
// ALBUM, TRCK TRACKNUMBER, TPOS DISCNUMBER, TYER and TDRC DATE, TCON GENRE
// with ID3v1's numbered genres by their names, TCOM COMPOSER, TCOP
// COPYRIGHT, COMM COMMENT), each TXXX under its description, and APIC and
// PIC pictures as PICTURE blocks. A tag that TagLib cannot read gives what
// it could read of it, or nothing.
#ifndef PCMPRESS_ID3_H
#define PCMPRESS_ID3_H

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include <attachedpictureframe.h>
#include <id3v2extendedheader.h>
#include <id3v2frame.h>
#include <id3v2framefactory.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tbytevectorstream.h>
#include <tdebuglistener.h>
#include <textidentificationframe.h>
#include <tpropertymap.h>

#include "bytes.h"
#include "reader.h"
#include "sniff.h"
#include "tags.h"
#include "walk.h"

// TagLib's reports on damaged tags would be written to standard error,
// where only pcmpress's own messages go.
class id3_quiet : public TagLib::DebugListener {
public:
	void printMessage(const TagLib::String &) override {}
};

inline void id3_silence_taglib()
{
	static id3_quiet quiet;
	TagLib::setDebugListener(&quiet);
}

// The text frames that are carried, by TagLib's names for them, which are
// the Vorbis ones.
inline bool id3_carried(const std::string &name)
{
	static const char *const names[] = {"TITLE",  "ARTIST", "ALBUMARTIST", "ALBUM",    "TRACKNUMBER", "DISCNUMBER",
	                                    "DATE",   "GENRE",  "COMPOSER",    "COPYRIGHT", "COMMENT"};
	for (const char *carried : names)
		if (name == carried)
			return true;
	return false;
}

inline std::string id3_upper(const std::string &text)
{
	std::string upper = text;
	for (char &c : upper)
		if (c >= 'a' && c <= 'z')
			c = (char)(c - 'a' + 'A');
	return upper;
}

// A 28-bit number in four bytes of 7 bits, as ID3v2 states sizes.
inline uint32_t id3_syncsafe(const unsigned char *bytes)
{
	return (uint32_t)(bytes[0] & 0x7f) << 21 | (uint32_t)(bytes[1] & 0x7f) << 14 | (uint32_t)(bytes[2] & 0x7f) << 7 |
	       (bytes[3] & 0x7f);
}

// The size of the frame whose header stands at the start of `data`, as
// TagLib reads it for a tag of `version`; its reader of frame headers is
// open to frames alone.
class id3_frame_size : public TagLib::ID3v2::Frame {
public:
	static unsigned int of(const TagLib::ByteVector &data, unsigned int version)
	{
		return Header(data, version).frameSize();
	}
};

// TagLib makes an object of every frame: the tag at `bytes` is cut behind
// its first tags_fields_most frames, where it has more, into `cut`, and
// true said. The frames are walked as TagLib walks them, with its own
// readers of the frame headers (2.2: a 3-character name and a 24-bit size;
// 2.3: a 32-bit size; 2.4: a syncsafe one, or a plain one where only that
// leads to the next frame, as iTunes wrote them) and of the extended
// header, and its bounds of the frames (the extended header and a 2.4
// footer off their end), up to the padding. A 2.2 or 2.3 tag that is
// unsynchronised as a whole is taken back first (every FF 00 stands for
// FF) and handed over as it then is; a 2.4 tag's frames say so each, and
// keep their bytes. Zero bytes behind the frames kept are padding, and
// room for TagLib's bounds.
inline bool id3_cut(const unsigned char *bytes, size_t count, std::vector<unsigned char> *cut)
{
	if (count < 10 || memcmp(bytes, "ID3", 3) != 0 || bytes[3] < 2 || bytes[3] > 4)
		return false;
	unsigned version = bytes[3], flags = bytes[5];
	size_t end = 10 + (size_t)id3_syncsafe(bytes + 6) < count ? 10 + (size_t)id3_syncsafe(bytes + 6) : count;
	TagLib::ByteVector frames_data;
	bool synchronised = version < 4 && (flags & 0x80);
	if (synchronised) {
		std::vector<unsigned char> taken_back;
		for (size_t i = 10; i < end; i++) {
			taken_back.push_back(bytes[i]);
			if (bytes[i] == 0xff && i + 1 < end && bytes[i + 1] == 0)
				i++;
		}
		frames_data = TagLib::ByteVector((const char *)taken_back.data(), (unsigned int)taken_back.size());
	} else {
		frames_data = TagLib::ByteVector((const char *)bytes + 10, (unsigned int)(end - 10));
	}
	size_t header = TagLib::ID3v2::Frame::headerSize(version), at = 0, length = frames_data.size(), extended = 0;
	if (version > 2 && (flags & 0x40)) {
		TagLib::ID3v2::ExtendedHeader extended_header;
		extended_header.setData(frames_data);
		if (extended_header.size() <= frames_data.size())
			at = extended = extended_header.size();
		length -= extended;
	}
	if (version == 4 && (flags & 0x10) && length >= 10)
		length -= 10;
	size_t frames = 0;
	while (length > header && at < length - header && at < frames_data.size() && frames_data[(unsigned int)at] != 0) {
		unsigned int size = id3_frame_size::of(frames_data.mid((unsigned int)at), version);
		if (size == 0 || ++frames > tags_fields_most)
			break;
		at += header + size;
	}
	if (frames <= tags_fields_most)
		return false;
	cut->assign(bytes, bytes + 10);
	(*cut)[5] = (unsigned char)(flags & ~0x10 & ~(synchronised ? 0x80 : 0));
	size_t size = at + extended + header;
	for (int i = 0; i < 4; i++)
		(*cut)[6 + i] = (unsigned char)(size >> (21 - 7 * i) & 0x7f);
	cut->insert(cut->end(), frames_data.data(), frames_data.data() + at);
	cut->resize(10 + size, 0);
	return true;
}

// Reads the whole ID3v2 tag of `count` bytes at `bytes`, within the
// bounds of `tags`: nothing once they are met, and no more than
// tags_fields_most frames of it. A date is carried as the frame says it
// (TagLib's map of properties would make the T of 2017-03-08T18:45 a space).
inline void id3_read(const unsigned char *bytes, size_t count, struct tags *tags)
{
	if (tags_full(tags))
		return;
	std::vector<unsigned char> cut;
	if (id3_cut(bytes, count, &cut)) {
		tags->bounded = true;
		bytes = cut.data();
		count = cut.size();
	}
	id3_silence_taglib();
	TagLib::ByteVector data((const char *)bytes, (unsigned int)count);
	std::vector<unsigned char>().swap(cut);
	TagLib::ByteVectorStream stream(data);
	TagLib::MPEG::File file(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
	if (!file.hasID3v2Tag())
		return;
	TagLib::ID3v2::Tag *tag = file.ID3v2Tag();

	TagLib::PropertyMap properties = tag->properties();
	for (const auto &property : properties) {
		std::string name = property.first.to8Bit(true);
		if (!id3_carried(name))
			continue;
		if (name == "DATE" && !tag->frameList("TDRC").isEmpty()) {
			for (const auto *frame : tag->frameList("TDRC"))
				if (auto *text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame *>(frame))
					for (const auto &value : text->fieldList())
						tags_add(tags, &tags->id3, name, value.to8Bit(true));
			continue;
		}
		for (const auto &value : property.second)
			tags_add(tags, &tags->id3, name, value.to8Bit(true));
	}
	for (const auto *frame : tag->frameList("TXXX")) {
		auto *text = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame *>(frame);
		if (text == NULL)
			continue;
		std::string name = id3_upper(text->description().to8Bit(true));
		TagLib::StringList values = text->fieldList();
		if (id3_carried(name) || values.size() < 2)
			continue;
		for (auto value = ++values.begin(); value != values.end(); ++value)
			tags_add(tags, &tags->id3, name, value->to8Bit(true));
	}
	for (const auto *frame : tag->frameList("APIC")) {
		auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
		if (picture == NULL)
			continue;
		std::string mime = picture->mimeType().to8Bit(true), description = picture->description().to8Bit(true);
		const TagLib::ByteVector image = picture->picture();
		struct tags_picture fields = {(uint32_t)picture->type(), mime.c_str(), description.c_str(), 0, 0, 0, 0,
		                              (const unsigned char *)image.data(), image.size()};
		tags_keep_picture(tags, &tags->pictures, &fields);
	}
}

// Takes the ID3v2 tag that recognise() found in front of the input, into
// `front` where it is at most tags_chunk_most long. What stands behind it
// is FLAC, or else the tag is MP3's (as is one that the input ends in).
inline enum input_kind id3_front(struct reader *in, std::vector<unsigned char> *front)
{
	const unsigned char *start;
	reader_look(in, 10, &start);
	tags_hold(in, sniff_id3_length(start), front);
	return reader_look(in, 4, &start) == 4 && memcmp(start, "fLaC", 4) == 0 ? INPUT_FLAC : INPUT_MP3;
}

#endif
