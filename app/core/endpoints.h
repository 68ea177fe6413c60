#pragma once

// Where the outside services are. Each origin (scheme, host and optional port) can be redirected
// by an environment variable, so that tests point every service at a local server; paths and
// queries stay as built.

#include <cstdint>
#include <string>

namespace tovrin {

struct Endpoints {
    // The WeChat article host for the video player, QQ Music and Kugou requests, per scheme.
    std::string wechatHttp = "http://mp.weixin.qq.com";
    std::string wechatHttps = "https://mp.weixin.qq.com";
    std::string voice = "https://res.wx.qq.com";
    std::string tencentVideo = "http://vv.video.qq.com";
    std::string updateHost = TOVRIN_DEFAULT_UPDATE_HOST;  // a build setting
    std::uint16_t updatePort = 8090;

    // TOVRIN_WECHAT_ORIGIN, TOVRIN_VOICE_ORIGIN, TOVRIN_TXVIDEO_ORIGIN, TOVRIN_UPDATE_HOST and
    // TOVRIN_UPDATE_PORT, where set.
    static Endpoints FromEnvironment();
};

// The Tencent video page host: its addresses are articles too, handled as a video page.
inline constexpr char kTencentVideoPageHost[] = "v.qq.com";

}  // namespace tovrin
