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
#include <id3v2framefactory.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <tbytevectorstream.h>
#include <tdebuglistener.h>
#include <textidentificationframe.h>
#include <tpropertymap.h>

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

// Reads the whole ID3v2 tag of `count` bytes at `bytes`.
inline void id3_read(const unsigned char *bytes, size_t count, struct tags *tags)
{
	id3_silence_taglib();
	TagLib::ByteVector data((const char *)bytes, (unsigned int)count);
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
		for (const auto &value : property.second)
			tags_add(&tags->id3, name, value.to8Bit(true));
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
			tags_add(&tags->id3, name, value->to8Bit(true));
	}
	for (const auto *frame : tag->frameList("APIC")) {
		auto *picture = dynamic_cast<const TagLib::ID3v2::AttachedPictureFrame *>(frame);
		if (picture == NULL)
			continue;
		std::string mime = picture->mimeType().to8Bit(true), description = picture->description().to8Bit(true);
		TagLib::ByteVector image = picture->picture();
		struct tags_picture fields = {(uint32_t)picture->type(), mime.c_str(), description.c_str(), 0, 0, 0, 0,
		                              (const unsigned char *)image.data(), image.size()};
		tags->pictures.push_back(tags_picture_comment(&fields));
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
