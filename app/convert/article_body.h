#pragma once

// An article's body as the converters write it: paragraphs, headings, pictures, media, lists,
// quotes, code, tables and rules, with runs of text of one look. WeChat's markup (sections and
// spans nested for their styles, empty paragraphs of blanks) is read into it once, so that each
// format only says how it writes these few things.

#include <filesystem>
#include <string>
#include <vector>

#include "platform/html_document.h"

namespace tovrin {

// A run of text of one look, or a small picture within a line (an emoji).
struct Span {
    enum Style : unsigned { Plain = 0, Bold = 1, Italic = 2, Strike = 4, Code = 8 };
    std::string text;  // UTF-8, blanks collapsed; "\n" alone is a line break
    unsigned style = Plain;
    std::string link;     // the address the run points at, or empty
    std::string picture;  // a picture in the line: its path in the article folder; text empty
};
using Inlines = std::vector<Span>;

struct Block;
using Blocks = std::vector<Block>;

struct Block {
    enum Kind { Paragraph, Heading, Picture, Video, Audio, List, Quote, Code, Table, Rule };
    Kind kind = Paragraph;
    int level = 0;         // Heading: 1 to 6
    bool ordered = false;  // List
    Inlines inlines;       // Paragraph, Heading
    // Picture, Video, Audio: the file's path in the article folder ("Images/00001.jpeg"), with
    // "/" between its parts; empty for a medium whose file the folder does not hold.
    std::string path;
    // Picture: its description; Video, Audio: its name; Code: the text, lines ending in "\n".
    std::string text;
    std::vector<Blocks> items;              // List: its items; Quote: one, the quoted blocks
    std::vector<std::vector<Blocks>> rows;  // Table: rows of cells, the first the head
};

// The body of a saved page: the article's content element ("js_content"; the page's body when
// it has none) read into blocks. Pictures are those the page shows from the article folder;
// videos, voice clips and songs are the page's players, or for a page saved before it had them,
// WeChat's placeholders with the file the folder holds for each (`folder` is the article folder).
// Media files of the folder the page does not show are added at the end, so none is lost.
Blocks ReadArticleBody(const HtmlDocument& document, const std::filesystem::path& folder);

// The text of the inlines, pictures left out and line breaks as "\n".
std::string PlainText(const Inlines& inlines);

}  // namespace tovrin
