/*
 * Builds the update server's base URL and fetches the donation picture from that same folder. The
 * update check calls UpdateBaseUrl too, so both requests reach one server.
 */
#include "update_server.h"

#include "platform/host_address.h"
#include "platform/http_client.h"

namespace tovrin {

std::string UpdateBaseUrl(const Endpoints& endpoints) {
    return "http://" + GetLocalIp(endpoints.updateHost) + ":" +
           std::to_string(endpoints.updatePort) + "/tovrinupdate/";
}

std::string LoadDonationPicture(const Endpoints& endpoints, const CancelToken& cancel) {
    const HttpClient client({.limits = {.connectTimeout = std::chrono::milliseconds(3000),
                                        .speedWindow = std::chrono::seconds(5),
                                        .totalTimeout = std::chrono::seconds(20)},
                             .cancel = &cancel});
    HttpResponse picture = client.Get(UpdateBaseUrl(endpoints) + "gz.gif");
    // Any failure, a cancelled request included, gives an empty string, so a caller cannot tell it
    // from an empty picture.
    return picture.Succeeded() ? std::move(picture.body) : std::string();
}

}  // namespace tovrin
