// SPDX-License-Identifier: ISC
// What a user gets: the manual pages (they render without a warning and name
// every message the program can print, from its main file and its headers), `cmake --install` into a fresh
// prefix (programs and pages land there and the programs work from there),
// and the Debian package (its Depends, its files, and a real dpkg install
// into an empty root whose programs run on this system's libraries).
// GCC 12 warns about std::regex's own std::function moves as maybe
// uninitialized when building with the sanitizers: a false alarm in the
// library headers, silenced before they are read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "fixtures.h"
#include "helpers.h"
#include "run.h"

namespace {

const std::vector<std::string> kTools = {"pcmtap", "pcmpress", "easytap", "linkscan", "jumpcheck"};
const char *const kPackage = "vorbis-tapkit";
// The shared libraries the programs are linked against, by Debian package.
const std::vector<std::string> kCodecPackages = {"libogg0", "libvorbis0a", "libvorbisenc2",
                                                 "libvorbisfile3", "libflac12", "libtag1v5"};

// The build tree: the programs live in its bin folder.
std::string build_dir()
{
	std::string bin = VT_BIN_DIR;
	return bin.substr(0, bin.rfind('/'));
}

std::string page_path(const std::string &tool)
{
	return std::string(VT_SOURCE_DIR) + "/" + tool + "/" + tool + ".1";
}

std::string quote(const std::string &text)
{
	std::string quoted = "'";
	for (char c : text)
		quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
	return quoted + "'";
}

struct Shell {
	int status = -1; // exit status, -1 when not exited normally
	std::string out, err;
};

// Runs `command` with /bin/sh, standard input from /dev/null, and captures
// both output streams through files in a scratch folder.
Shell shell(const std::string &command)
{
	std::string dir = vt::make_temp_dir();
	std::string line = "( " + command + " ) < /dev/null > " + dir + "/out 2> " + dir + "/err";
	int raw = std::system(line.c_str());
	Shell result;
	result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
	result.out = vt::read_file(dir + "/out");
	result.err = vt::read_file(dir + "/err");
	vt::remove_tree(dir);
	return result;
}

bool have_command(const std::string &name)
{
	return shell("command -v " + name).status == 0;
}

bool is_executable_file(const std::string &path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The page as plain text: no adjustment to the terminal, no hyphenation and
// lines long enough that a message is not broken up.
std::string render(const std::string &page)
{
	Shell run = shell("groff -man -Tascii -rLL=300n -rHY=0 -P-c -P-b -P-u " + quote(page));
	EXPECT_EQ(run.status, 0) << run.err;
	return run.out;
}

// ---------------------------------------------------------------------------
// Messages named in a program's source

// Every string literal of a program's source, outside comments and
// preprocessor lines, with its escapes resolved; adjacent literals join into
// one text, as the compiler joins them. Whatever a program prints is among
// these texts, whichever call prints it (fprintf, puts, fwrite, write).
std::vector<std::string> string_literals(const std::string &source)
{
	std::vector<std::string> texts;
	bool joining = false; // the last token was a literal: the next one joins it
	size_t pos = 0;
	auto escape = [&](size_t at) -> char {
		switch (source[at]) {
		case 'n': return '\n';
		case 'r': return '\r';
		case 't': return '\t';
		case '0': return '\0';
		case '\\': case '"': case '\'': return source[at];
		case 'x': { // the hexadecimal digits that follow
			int value = 0;
			while (isxdigit((unsigned char)source[pos + 1]))
				value = value * 16 + (isdigit((unsigned char)source[++pos]) ? source[pos] - '0'
				                                                              : tolower(source[pos]) - 'a' + 10);
			return (char)value;
		}
		}
		ADD_FAILURE() << "escape \\" << source[at] << " not understood";
		return '?';
	};
	while (pos < source.size()) {
		char c = source[pos];
		if (source.compare(pos, 2, "//") == 0) {
			pos = source.find('\n', pos);
		} else if (source.compare(pos, 2, "/*") == 0) {
			pos = source.find("*/", pos) + 2;
		} else if (c == '#' && (pos == 0 || source.find_last_not_of(" \t", pos - 1) == std::string::npos ||
		                        source[source.find_last_not_of(" \t", pos - 1)] == '\n')) {
			pos = source.find('\n', pos);
		} else if (c == '\'') {
			pos += source[pos + 1] == '\\' ? 4 : 3;
			joining = false;
		} else if (c == '"') {
			std::string text;
			for (pos++; source[pos] != '"'; pos++)
				text += source[pos] == '\\' ? escape(++pos) : source[pos];
			pos++;
			if (joining)
				texts.back() += text;
			else
				texts.push_back(text);
			joining = true;
		} else {
			if (!isspace((unsigned char)c))
				joining = false;
			pos++;
		}
		if (pos == std::string::npos)
			break;
	}
	return texts;
}

// A pattern for one line of a message as the page shows it: printf fields
// stand for any word (the page names them, e.g. "Clipping in frame N"), and
// any run of blanks matches any run of white space.
std::string line_pattern(const std::string &line)
{
	static const std::regex field(R"(%[-+ #0]*[0-9]*(\.([0-9]+|\*))?(hh|h|ll|l|z|j|t|L)?[diouxXfFeEgGsc])");
	std::string pattern;
	size_t last = 0;
	auto literal = [&](const std::string &part) {
		bool blank = false;
		for (char c : part) {
			if (isspace((unsigned char)c)) {
				if (!blank)
					pattern += R"(\s+)";
				blank = true;
				continue;
			}
			blank = false;
			if (std::string(R"(\^$.|?*+()[]{}/)").find(c) != std::string::npos)
				pattern += '\\';
			pattern += c;
		}
	};
	for (auto it = std::sregex_iterator(line.begin(), line.end(), field); it != std::sregex_iterator(); ++it) {
		literal(line.substr(last, (size_t)it->position() - last));
		pattern += R"(\S+)";
		last = (size_t)(it->position() + it->length());
	}
	literal(line.substr(last));
	return pattern;
}

// The lines of the messages: split at line feeds, carriage returns and tabs,
// trimmed, without those that hold nothing but printf fields.
std::vector<std::string> message_lines(const std::vector<std::string> &texts)
{
	static const std::regex only_fields(R"(^(%[-+ #0-9.hlzjtL]*[diouxXfFeEgGsc]|\s)*$)");
	std::vector<std::string> lines;
	for (const auto &text : texts) {
		std::string line;
		for (size_t i = 0; i <= text.size(); i++) {
			if (i < text.size() && text[i] != '\n' && text[i] != '\r' && text[i] != '\t') {
				line += text[i];
				continue;
			}
			size_t first = line.find_first_not_of(' '), last = line.find_last_not_of(' ');
			line = first == std::string::npos ? "" : line.substr(first, last - first + 1);
			if (!std::regex_match(line, only_fields))
				lines.push_back(line);
			line.clear();
		}
	}
	return lines;
}

// ---------------------------------------------------------------------------
// Manual pages

class ManualPage : public ::testing::TestWithParam<std::string> {};

TEST_P(ManualPage, RendersWithoutWarnings)
{
	const std::string page = page_path(GetParam());
	Shell groff = shell("groff -ww -man -z " + quote(page));
	EXPECT_EQ(groff.status, 0);
	EXPECT_EQ(groff.err, "");

	Shell man = shell("MANWIDTH=80 man --warnings -l " + quote(page));
	EXPECT_EQ(man.status, 0);
	EXPECT_EQ(man.err, "");
	EXPECT_NE(man.out.find("NAME"), std::string::npos);
}

TEST_P(ManualPage, HasTheSectionsAndAWhatisLine)
{
	const std::string tool = GetParam();
	const std::string page = page_path(tool);
	std::string source = vt::read_file(page);
	std::string upper;
	for (char c : tool)
		upper += (char)toupper((unsigned char)c);
	// The title line, section 1 and named after the tool, comes first after
	// the comment lines (the licence line).
	size_t title = 0;
	while (source.compare(title, 3, ".\\\"") == 0 && source.find('\n', title) != std::string::npos)
		title = source.find('\n', title) + 1;
	const std::string title_line = ".TH " + upper + " 1 ";
	EXPECT_EQ(source.compare(title, title_line.size(), title_line), 0) << "title line";

	std::string text = render(page);
	for (const char *heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "DIAGNOSTICS", "EXIT STATUS",
	                            "EXAMPLES", "NOTES", "SEE ALSO"})
		EXPECT_TRUE(std::regex_search(text, std::regex(std::string("(^|\n)") + heading + "\n")))
		    << heading << " missing";
	// The options, each in the synopsis; no word of a tool that reads no
	// command line is left.
	EXPECT_TRUE(std::regex_search(text, std::regex("(^|\n)OPTIONS\n"))) << "OPTIONS missing";
	EXPECT_NE(text.find("--help"), std::string::npos);
	EXPECT_NE(text.find("--version"), std::string::npos);
	EXPECT_EQ(text.find("takes no options"), std::string::npos);
	EXPECT_EQ(text.find("arguments on the command line are ignored"), std::string::npos);

	// The NAME line as whatis and apropos read it.
	Shell lexgrog = shell("lexgrog " + quote(page));
	EXPECT_EQ(lexgrog.status, 0) << lexgrog.err;
	EXPECT_NE(lexgrog.out.find(": \"" + tool + " - "), std::string::npos) << lexgrog.out;
}

// The texts of a tool's headers that are sentences (a blank inside, a full
// stop at the end): the messages that live beside their codes, where the
// headers' other literals are the formats' magic bytes and field names.
std::vector<std::string> header_sentences(const std::string &tool)
{
	std::vector<std::string> sentences;
	for (const auto &entry : std::filesystem::directory_iterator(std::string(VT_SOURCE_DIR) + "/" + tool)) {
		if (entry.path().extension() != ".h")
			continue;
		for (const auto &text : string_literals(vt::read_file(entry.path().string()))) {
			size_t last = text.find_last_not_of(" \n");
			if (last != std::string::npos && text[last] == '.' && text.find(' ') < last)
				sentences.push_back(text);
		}
	}
	return sentences;
}

TEST_P(ManualPage, NamesEveryMessageOfTheProgram)
{
	const std::string tool = GetParam();
	std::string source = vt::read_file(std::string(VT_SOURCE_DIR) + "/" + tool + "/" + tool + ".cpp");
	std::vector<std::string> texts = string_literals(source), sentences = header_sentences(tool);
	texts.insert(texts.end(), sentences.begin(), sentences.end());
	std::vector<std::string> lines = message_lines(texts);
	ASSERT_FALSE(lines.empty());
	std::string text = render(page_path(tool));
	for (const auto &line : lines)
		EXPECT_TRUE(std::regex_search(text, std::regex(line_pattern(line))))
		    << tool << ".1 does not show the message line \"" << line << "\"";
}

INSTANTIATE_TEST_SUITE_P(Tools, ManualPage, ::testing::ValuesIn(kTools),
                         [](const ::testing::TestParamInfo<std::string> &info) { return info.param; });

// The extraction itself, on a made-up source: what the page test relies on.
TEST(MessageExtraction, FindsJoinedLiteralsAndFields)
{
	std::string source = R"(#include "convert.h"
		// a "comment" is no message, /* nor "this" */
		/* nor "that" */
		fprintf(stderr, "Sorry; one\n"
		                "two.\n\n");
		fprintf(stderr, "%s\n", name);
		if (c == '"' || c == '\'') fputc('\r', stderr);
		fwrite("Done.\n", 1, 6, stderr);
		static const char message[] = "Decoder \"failed\".\n";
		puts("Could not\topen.\n");
		printf("\r\t%d [raw position %ld]...     ", k, (long)target);
		fputs("Key \x41 and \x42x.\n", stderr);
	)";
	std::vector<std::string> expected = {"Sorry; one", "two.", "Done.", "Decoder \"failed\".",
	                                     "Could not", "open.", "%d [raw position %ld]...", "Key A and Bx."};
	EXPECT_EQ(message_lines(string_literals(source)), expected);
	std::regex clipping(line_pattern("Clipping in frame %ld"));
	EXPECT_TRUE(std::regex_search("Clipping in frame N\n", clipping));
	EXPECT_FALSE(std::regex_search("Clipping in frame\n", clipping));
	EXPECT_TRUE(std::regex_search("Corrupt secondary\n  header.  Exiting.",
	                              std::regex(line_pattern("Corrupt secondary header.  Exiting."))));
}

// ---------------------------------------------------------------------------
// Installed programs at work

const long kRate = 44100;
const long kFrames = 44100; // one second

// A 16-bit stereo WAV file with the common 44-byte header: a 440 Hz tone on
// the left, 660 Hz on the right, at a third of full scale.
std::string make_wav()
{
	const double pi = 3.14159265358979323846;
	std::vector<int16_t> samples;
	for (long i = 0; i < kFrames; i++) {
		double t = (double)i / kRate;
		samples.push_back((int16_t)std::lround(10000 * std::sin(2 * pi * 440 * t)));
		samples.push_back((int16_t)std::lround(10000 * std::sin(2 * pi * 660 * t)));
	}
	return vt::wav_file(samples, 2, kRate);
}

// Runs the round trip with the programs in `bin` and checks each step
// against the programs of the build tree, which the rest of the suite tests
// in depth.
void expect_programs_work(const std::string &bin, const std::string &scratch)
{
	const std::string wav = scratch + "/tone.wav", ogg = scratch + "/tone.ogg";
	vt::write_file(wav, make_wav());

	vt::RunResult encoded = vt::run_tool_on_file(bin + "/pcmpress", wav);
	ASSERT_EQ(encoded.status, 0) << encoded.err;
	EXPECT_EQ(encoded.err, "Done.\n");
	ASSERT_EQ(encoded.out.compare(0, 4, "OggS"), 0);
	vt::write_file(ogg, encoded.out);

	vt::RunResult decoded = vt::run_tool_on_file(bin + "/pcmtap", ogg);
	EXPECT_EQ(decoded.status, 0) << decoded.err;
	EXPECT_EQ(decoded.out.size(), (size_t)kFrames * 4);
	EXPECT_EQ(decoded.out, vt::run_tool_on_file("pcmtap", ogg).out);

	vt::RunResult easy = vt::run_tool_on_file(bin + "/easytap", ogg);
	EXPECT_EQ(easy.status, 0) << easy.err;
	EXPECT_NE(easy.err.find("\nDecoded length: " + std::to_string(kFrames) + " samples\n"),
	          std::string::npos)
	    << easy.err;
	EXPECT_EQ(easy.out, vt::run_tool_on_file("easytap", ogg).out);

	vt::RunResult report = vt::run_tool_on_file(bin + "/linkscan", ogg);
	EXPECT_EQ(report.status, 0);
	EXPECT_EQ(report.out, vt::run_tool_on_file("linkscan", ogg).out);
	EXPECT_NE(report.out.find("Total bitstream samples: " + std::to_string(kFrames) + "\n"),
	          std::string::npos)
	    << report.out;

	vt::RunOptions in_scratch;
	in_scratch.workdir = scratch;
	// The decoded copy lives until the process ends, by design: in a
	// sanitizer build it is no leak to report.
	in_scratch.environment = vt::with_sanitizer_options({}, "ASAN_OPTIONS", "detect_leaks=0");
	vt::RunResult seeks = vt::run_tool_on_file(bin + "/jumpcheck", ogg, in_scratch);
	EXPECT_EQ(seeks.status, 0);
	const std::string verdict = "\nOK.\n\n";
	EXPECT_TRUE(seeks.err.size() > verdict.size() &&
	            seeks.err.compare(seeks.err.size() - verdict.size(), verdict.size(), verdict) == 0)
	    << seeks.err.substr(seeks.err.size() > 200 ? seeks.err.size() - 200 : 0);
}

TEST(Install, PutsProgramsAndPagesUnderThePrefixAndTheyWork)
{
	std::string scratch = vt::make_temp_dir();
	std::string prefix = scratch + "/prefix";
	Shell install = shell("cmake --install " + quote(build_dir()) + " --prefix " + quote(prefix));
	ASSERT_EQ(install.status, 0) << install.out << install.err;

	for (const auto &tool : kTools) {
		EXPECT_TRUE(is_executable_file(prefix + "/bin/" + tool)) << tool;
		std::string page = prefix + "/share/man/man1/" + tool + ".1";
		EXPECT_EQ(vt::read_file(page), vt::read_file(page_path(tool))) << page;
		// man finds the page by name under the prefix.
		Shell where = shell("man --manpath=" + quote(prefix + "/share/man") + " -w " + tool);
		EXPECT_EQ(where.out, page + "\n") << where.err;
	}
	expect_programs_work(prefix + "/bin", scratch);
	vt::remove_tree(scratch);
}

// ---------------------------------------------------------------------------
// Debian package

struct Dependency {
	std::string package, relation, version; // relation and version empty when unversioned
};

// Parses a Depends field without alternatives: "a (>= 1), b".
std::vector<Dependency> parse_depends(const std::string &field)
{
	std::vector<Dependency> list;
	static const std::regex item(R"(\s*([a-z0-9][a-z0-9+.-]*)(?::[a-z0-9]+)?\s*(?:\(\s*(<<|<=|=|>=|>>)\s*([^)\s]+)\s*\))?\s*)");
	std::stringstream parts(field);
	std::string part;
	while (std::getline(parts, part, ',')) {
		std::smatch match;
		EXPECT_TRUE(std::regex_match(part, match, item)) << "unexpected Depends entry: " << part;
		if (!match.empty())
			list.push_back({match[1], match[2], match[3]});
	}
	return list;
}

// The installed instance of a package by its qualified name. Once foreign
// architectures are enabled, a bare name like libc6 may match several
// instances (libc6:amd64, libc6:arm64) and dpkg-query refuses it: ask for
// this system's own instance, or the architecture-independent one.
std::string installed_instance(const std::string &package)
{
	std::string native = shell("dpkg --print-architecture").out;
	native = native.substr(0, native.find('\n'));
	for (const std::string &arch : {native, std::string("all")}) {
		Shell status = shell("dpkg-query -W -f='${Status}' " + quote(package + ":" + arch));
		if (status.out == "install ok installed")
			return package + ":" + arch;
	}
	return package;
}

std::string installed_version(const std::string &package)
{
	return shell("dpkg-query -W -f='${Version}' " + quote(installed_instance(package))).out;
}

bool have_package_tools()
{
	for (const char *command : {"dpkg-deb", "dpkg", "dpkg-shlibdeps", "cpack"})
		if (!have_command(command))
			return false;
	return true;
}

// Makes the Debian package of the build tree `build` in `dir`/pkg, with
// `environment` (assignments) in front of cpack. Returns the package's path,
// or "" after recording the failure.
std::string make_package(const std::string &build, const std::string &dir, const std::string &environment = "")
{
	Shell cpack = shell("cd " + quote(dir) + " && " + environment + " cpack -G DEB --config " +
	                    quote(build + "/CPackConfig.cmake") + " -B " + quote(dir + "/pkg"));
	EXPECT_EQ(cpack.status, 0) << cpack.out << cpack.err;
	Shell found = shell("ls " + quote(dir + "/pkg") + "/*.deb");
	EXPECT_EQ(found.status, 0) << found.err;
	std::string deb = found.out.substr(0, found.out.find('\n'));
	EXPECT_EQ(found.out, deb + "\n") << "one package expected";
	return cpack.status == 0 && found.out == deb + "\n" ? deb : "";
}

TEST(DebianPackage, DeclaresItsLibrariesAndInstallsIntoAnEmptyRoot)
{
	if (!have_package_tools())
		GTEST_SKIP() << "dpkg-deb, dpkg, dpkg-shlibdeps or cpack is not installed: the Debian package cannot be built or checked";

	std::string scratch = vt::make_temp_dir();
	std::string deb = make_package(build_dir(), scratch);
	ASSERT_NE(deb, "");

	auto field = [&](const std::string &name) {
		Shell run = shell("dpkg-deb -f " + quote(deb) + " " + name);
		EXPECT_EQ(run.status, 0) << run.err;
		return run.out.substr(0, run.out.find_last_not_of('\n') + 1);
	};
	EXPECT_EQ(field("Package"), kPackage);
	EXPECT_EQ(field("Architecture") + "\n", shell("dpkg --print-architecture").out);

	// Every codec library is declared with a minimum version, and every
	// declared version is met by what this system has installed.
	std::vector<Dependency> depends = parse_depends(field("Depends"));
	for (const auto &library : kCodecPackages) {
		bool declared = false;
		for (const auto &dependency : depends)
			declared |= dependency.package == library && dependency.relation == ">=";
		EXPECT_TRUE(declared) << library << " missing from Depends: " << field("Depends");
	}
	for (const auto &dependency : depends) {
		std::string version = installed_version(dependency.package);
		ASSERT_FALSE(version.empty()) << dependency.package << " is not installed here";
		if (dependency.relation.empty())
			continue;
		Shell compare = shell("dpkg --compare-versions " + quote(version) + " " +
		                      quote(dependency.relation) + " " + quote(dependency.version));
		EXPECT_EQ(compare.status, 0) << dependency.package << " " << version << " does not satisfy "
		                             << dependency.relation << " " << dependency.version;
	}

	std::string listing = shell("dpkg-deb -c " + quote(deb)).out;
	for (const auto &tool : kTools) {
		EXPECT_TRUE(std::regex_search(listing, std::regex("^-rwxr-xr-x .* \\./usr/bin/" + tool + "\n",
		                                                  std::regex::multiline)))
		    << tool;
		EXPECT_NE(listing.find(" ./usr/share/man/man1/" + tool + ".1.gz\n"), std::string::npos) << tool;
	}

	if (getuid() != 0) {
		vt::remove_tree(scratch);
		GTEST_SKIP() << "not root: dpkg --root cannot install the package here";
	}

	// A clean root whose dpkg database knows nothing: the Depends are real,
	// dpkg refuses to configure the package and names each library.
	auto make_root = [&](const std::string &root, const std::string &status) {
		Shell made = shell("mkdir -p " + quote(root + "/var/lib/dpkg/info") + " " +
		                   quote(root + "/var/lib/dpkg/updates") + " && touch " +
		                   quote(root + "/var/lib/dpkg/available"));
		ASSERT_EQ(made.status, 0) << made.err;
		vt::write_file(root + "/var/lib/dpkg/status", status);
	};
	auto dpkg = [&](const std::string &root, const std::string &arguments) {
		return shell("dpkg --root=" + quote(root) + " --log=/dev/null " + arguments);
	};
	const std::string bare = scratch + "/bare";
	make_root(bare, "");
	Shell refused = dpkg(bare, "-i " + quote(deb));
	EXPECT_NE(refused.status, 0);
	for (const auto &library : kCodecPackages)
		EXPECT_NE(refused.err.find("depends on " + library + " "), std::string::npos) << refused.err;

	// The same root with this system's entries for the declared packages:
	// dpkg installs and configures without forcing anything.
	std::string status;
	for (const auto &dependency : depends)
		status += shell("dpkg-query -s " + quote(installed_instance(dependency.package))).out + "\n";
	const std::string root = scratch + "/root";
	make_root(root, status);
	Shell installed = dpkg(root, "-i " + quote(deb));
	ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
	EXPECT_NE(dpkg(root, "-s " + std::string(kPackage)).out.find("Status: install ok installed\n"),
	          std::string::npos);
	Shell verify = dpkg(root, "--verify " + std::string(kPackage));
	EXPECT_EQ(verify.status, 0);
	EXPECT_EQ(verify.out, "") << "files differ from the package's md5sums";

	for (const auto &tool : kTools) {
		Shell man = shell("MANWIDTH=80 man --warnings -l " + quote(root + "/usr/share/man/man1/" + tool + ".1.gz"));
		EXPECT_EQ(man.status, 0);
		EXPECT_EQ(man.err, "") << tool;
	}
	// The packaged programs, stripped, run on the libraries of this system.
	expect_programs_work(root + "/usr/bin", scratch);
	vt::remove_tree(scratch);
}

// What a distribution checks on a new package: lintian finds no error and no
// warning, and the programs carry the protections of the distribution's own
// builds. With -I --pedantic lintian 2.116 (Debian 12) shows no tag at all on
// the package of a release build; informational and pedantic tags are advice
// and do not fail the test, except the two the package once had: unneeded
// sections in the programs (Debian strips .comment and .note), and, where the
// build is hardened, any hardening-* tag. The sanitizer build is not: there
// lintian notes hardening-no-bindnow and hardening-no-fortify-functions.
//
// Control-flow protection is not asked of hardening-check: Debian 12's own
// flags do not enable it. Nor is fortification of a clang build, which
// lintian notes as hardening-no-fortify-functions: most programs' only
// fortifiable calls are printf-family ones, which glibc 2.36 turns into their
// checking variants with GCC's __builtin_va_arg_pack; clang 14 has no such
// builtin, so its programs call the plain functions.
TEST(DebianPackage, PassesLintianAndCarriesTheHardening)
{
#ifdef __clang__
	const std::string fortify_excused = "hardening-no-fortify-functions";
	const std::string check_options = "--nocfprotection --nofortify ";
#else
	const std::string fortify_excused = "";
	const std::string check_options = "--nocfprotection ";
#endif
	if (!have_package_tools() || !have_command("lintian") || !have_command("hardening-check"))
		GTEST_SKIP() << "the package tools, lintian or hardening-check (devscripts) are not installed";

	std::string scratch = vt::make_temp_dir();
	std::string deb = make_package(build_dir(), scratch);
	ASSERT_NE(deb, "");

	Shell lintian = shell("lintian -I --pedantic --fail-on error,warning " + quote(deb));
	EXPECT_EQ(lintian.status, 0) << lintian.out << lintian.err;
	static const std::regex tag_line(R"(^([EWIPXCNO]): [^ :]+(?: [^ :]+)?: ([a-z0-9.+-]+)(.*)$)");
	std::stringstream lines(lintian.out);
	std::string line;
	while (std::getline(lines, line)) {
		std::smatch match;
		ASSERT_TRUE(std::regex_match(line, match, tag_line)) << "lintian said: " << line;
		EXPECT_NE(match[1], "E") << line;
		EXPECT_NE(match[1], "W") << line;
		EXPECT_NE(match[2], "binary-has-unneeded-section") << line;
#ifdef VT_HARDENED
		if (match[2] != fortify_excused) {
			EXPECT_NE(std::string(match[2]).rfind("hardening-", 0), 0u) << line;
		}
#endif
	}

#ifdef VT_HARDENED
	const std::string root = scratch + "/root";
	Shell unpacked = shell("dpkg-deb -x " + quote(deb) + " " + quote(root));
	ASSERT_EQ(unpacked.status, 0) << unpacked.err;
	for (const auto &tool : kTools) {
		Shell check = shell("hardening-check " + check_options + quote(root + "/usr/bin/" + tool));
		EXPECT_EQ(check.status, 0) << check.out << check.err;
	}
#endif
	vt::remove_tree(scratch);
}

// Two builds of the same sources in two different folders, one built inside
// its source folder and one beside it, give the same package bytes when the
// time stamp is fixed (SOURCE_DATE_EPOCH, as dpkg-buildpackage sets it). The
// sources are the checkout's last commit with the changes to tracked files on
// top (what `git stash create` makes, without touching the checkout), so that
// a change is tested before it is committed; files git does not track are
// left out. The builds take the default configuration, as a packager's would.
TEST(DebianPackage, IsTheSameBytesBuiltInTwoFolders)
{
	if (!have_package_tools() || !have_command("git") || !have_command("cmake"))
		GTEST_SKIP() << "the package tools or git are not installed";
	if (shell("git -C " + quote(VT_SOURCE_DIR) + " rev-parse --git-dir").status != 0)
		GTEST_SKIP() << "the sources are not a git checkout";

	std::string scratch = vt::make_temp_dir();
	struct Layout {
		std::string source, build;
	};
	const std::vector<Layout> layouts = {
	    {scratch + "/one/vorbis-tapkit", scratch + "/one/vorbis-tapkit/build"},
	    {scratch + "/second-folder/src", scratch + "/second-folder/obj-elsewhere"},
	};
	std::vector<std::string> packages;
	for (const auto &layout : layouts) {
		Shell copied = shell("mkdir -p " + quote(layout.source) + " && cd " + quote(VT_SOURCE_DIR) +
		                     " && commit=$(git stash create) && git archive \"${commit:-HEAD}\" | tar -x -C " +
		                     quote(layout.source));
		ASSERT_EQ(copied.status, 0) << copied.err;
		Shell built = shell("cmake -S " + quote(layout.source) + " -B " + quote(layout.build) +
		                    " -DVT_BUILD_TESTS=OFF -DVT_BUILD_BENCH=OFF && cmake --build " +
		                    quote(layout.build) + " -j2");
		ASSERT_EQ(built.status, 0) << built.out << built.err;
		packages.push_back(make_package(layout.build, layout.build, "SOURCE_DATE_EPOCH=1797336000"));
		ASSERT_NE(packages.back(), "");
	}
	if (vt::read_file(packages[0]) != vt::read_file(packages[1])) {
		// Which files differ, for the report.
		Shell compared = shell("dpkg-deb -x " + quote(packages[0]) + " " + quote(scratch + "/files0") +
		                       " && dpkg-deb -x " + quote(packages[1]) + " " + quote(scratch + "/files1") +
		                       " && diff -rq " + quote(scratch + "/files0") + " " + quote(scratch + "/files1"));
		ADD_FAILURE() << "the two packages differ\n" << compared.out << compared.err;
	}
	vt::remove_tree(scratch);
}

} // namespace
