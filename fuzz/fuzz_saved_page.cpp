// A saved page read back for the converters, whatever a user's editor made of it: what it says
// about the article, its body as blocks, and the Markdown of them.

#include <filesystem>

#include "common/text_helpers.h"
#include "convert/markdown.h"
#include "convert/saved_article.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tovrin;
    const std::string page =
        SanitizeUtf8(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto document = HtmlDocument::Parse(page);
    if (!document) {
        return 0;
    }
    SavedArticle article;
    article.folder = "/nonexistent-tovrin-fuzz";
    article.info = ReadArticleInfo(page, *document, "标题");
    FUZZ_CHECK(!article.info.title.empty());
    article.body = ReadArticleBody(*document, article.folder);
    const std::string markdown = ArticleMarkdown(article);
    FUZZ_CHECK(markdown.starts_with("---\n"));
    return 0;
}
