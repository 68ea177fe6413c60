#pragma once

namespace tovrin {

// `Tovrin convert --format md|epub|pdf [-o OUT] ARTICLE_FOLDER...`: saved articles as Markdown
// (a file beside each article's page), or together as one EPUB book or one PDF, from the saved
// folders alone. Prints each file written. Exit status 0 when written, 1 with a message
// otherwise, 2 for a usage error. argv[1] is "convert".
int RunConvertCommand(int argc, char** argv);

}  // namespace tovrin
