#pragma once

// The update server: port 8090 of its host, folder "/tovrinupdate/", which holds the descriptor
// "update.x", the archives with their signatures, and the donation picture "gz.gif".

#include <string>

#include "core/endpoints.h"
#include "platform/cancel_token.h"

namespace tovrin {

// "http://<address>:<port>/tovrinupdate/", the host resolved to its IPv4 address (none when it
// does not resolve, so a request fails). Blocks while the name resolves.
std::string UpdateBaseUrl(const Endpoints& endpoints);

// The donation picture's bytes; empty when they cannot be had within 20 s or the token is
// cancelled. Blocks.
std::string LoadDonationPicture(const Endpoints& endpoints, const CancelToken& cancel);

}  // namespace tovrin
