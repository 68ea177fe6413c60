#pragma once

// The article page itself: the first request for the address, reading the page, and saving it
// with its images pointing at the local copies.

#include <filesystem>
#include <string>
#include <string_view>

#include "http_client.h"
#include "text_helpers.h"

namespace tovrin {

// A GET of the address through the program's client, its answer discarded. False when no server
// answered at all (a host that cannot be resolved, a refused connection): such an address cannot
// be an article.
bool ProbeUrl(const HttpClient& client, std::string_view url);

// The page's body, byte for byte and whatever its status, read as a browser would ask for it.
// Leaves `body` as it was when the address cannot be opened; false then.
bool FetchUrlText(std::string_view url, std::string& body);

// Writes the page as UTF-8 with a byte order mark, every image address of `imageEntries`
// ("URL|file name", in order) turned into "Images/<file name>" and then every "data-src" into
// "src". Throws FileWriteError when the file cannot be written; a file is never left
// half-written.
void SaveArticlePage(const std::filesystem::path& file, std::string_view pageHtml,
                     const StringList& imageEntries);

}  // namespace tovrin
