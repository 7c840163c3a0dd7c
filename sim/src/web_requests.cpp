/*
 * Turns one web form request into the device's reply, entirely in memory. HandleWebRequest counts
 * and logs the request, then checks basic authentication, the redirect knob and the method, in
 * that order, before routing the path to Read, Write or a restart. Read and Write consult the
 * device's access-error list, then either its protocol groups or the settings records behind
 * BuildWebRecord and StoreWebSetting. Every reply, refusals included, carries the device's
 * configured delay.
 */
#include "web_requests.h"

#include <algorithm>

namespace ks::sim {

namespace {

constexpr std::string_view kReadPath = "/goforms/READ";
constexpr std::string_view kWritePath = "/goforms/WRITE";
constexpr std::string_view kResetPath = "/goforms/resetUnit";
constexpr std::string_view kRestoreQuery = "FUNC=RESTORE_PORT_SETTINGS";
constexpr std::string_view kGroupList = "WHAT_DO_YOU_HAVE";

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

int Base64Value(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

WebReply Text(std::string body) {
    WebReply reply;
    reply.body = "<html>" + body + "</html>";
    return reply;
}

WebReply Status(int status, std::string body) {
    WebReply reply;
    reply.status = status;
    reply.body = std::move(body);
    return reply;
}

// True when the device is set to answer `name` with "Access Error"; names are compared exactly.
bool Refused(const WebConfig& web, std::string_view name) {
    return std::find(web.accessErrors.begin(), web.accessErrors.end(), name) != web.accessErrors.end();
}

std::string WithoutBlanks(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c != ' ')
            out += c;
    }
    return out;
}

template <typename T>
void Keep(std::vector<T>& log, T item, size_t max) {
    if (log.size() >= max)
        log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - max + 1));
    log.push_back(std::move(item));
}

WebReply Read(SimDevice& device, const std::string& dataName) {
    DeviceConfig& config = device.MutableConfig();
    const WebConfig& web = config.web;
    // Counted before the access check, so refused reads are counted too.
    ++device.received().web.reads;
    if (Refused(web, dataName))
        return Text("Access Error");
    // With protocol groups configured, only group names and the group list are served; the
    // settings records are not.
    if (!web.protocolGroups.empty()) {
        if (dataName == kGroupList) {
            std::string list;
            for (const ProtocolGroup& group : web.protocolGroups)
                list += group.name + "*";
            // Each name ends in "*": groups "A B" and "C" give "A B*C", or "A B*C*" when the
            // trailing star is kept.
            if (!web.groupListTrailingStar && !list.empty())
                list.pop_back();
            return Text(list);
        }
        for (const ProtocolGroup& group : web.protocolGroups) {
            if (group.name == dataName)
                return Text(group.text);
        }
        return Text("");
    }
    const auto record = BuildWebRecord(dataName, web, config.modelRow, config.storedIp);
    return Text(record.value_or(""));
}

WebReply Write(SimDevice& device, std::string_view query) {
    DeviceConfig& config = device.MutableConfig();
    auto& received = device.received().web;
    // Compared against the raw query. This request is counted only once its access check passes,
    // unlike writes.
    if (query == kRestoreQuery) {
        if (Refused(config.web, "RESTORE_PORT_SETTINGS"))
            return Text("Access Error");
        ++received.restores;
        RestoreWebPortDefaults(config.web);
        return Text("OK");
    }
    ++received.writes;
    if (Refused(config.web, "WRITE"))
        return Text("Access Error");
    // Every pair is logged, known or not. The query is decoded here, whereas the restore query
    // above was compared undecoded.
    for (auto& [key, value] : DecodeQueryPairs(query)) {
        Keep(received.written, std::pair(key, value), DeviceReceived::Web::kMaxPairsKept);
        if (!config.web.protocolGroups.empty()) {
            // A group is written by its name without blanks; the device keeps its reply form.
            auto& groups = config.web.protocolGroups;
            // A named copy: clang before 16 cannot capture a structured binding.
            const std::string& written = key;
            // A group "A B" is written with key "AB"; value "x" then reads back as "[A B]x".
            const auto group = std::find_if(groups.begin(), groups.end(), [&](const ProtocolGroup& g) {
                return WithoutBlanks(g.name) == written;
            });
            if (group == groups.end())
                ++received.unknownKeys;
            else
                group->text = "[" + group->name + "]" + value;
            continue;
        }
        // A key that is malformed, outside the port range, or an IP key with an unparsable value
        // counts as unknown.
        if (!StoreWebSetting(config.web, config.modelRow, config.storedIp, key, value))
            ++received.unknownKeys;
    }
    return Text("OK");
}

}  // namespace

std::string PercentDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // "%41" becomes "A". A "%" with fewer than two characters after it, or followed by a
        // non-hex digit, is copied unchanged.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> DecodeQueryPairs(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> pairs;
    while (!query.empty()) {
        // The split at "&" comes before decoding, so an encoded "%26" stays inside its value.
        // Empty pieces, as from "a=1&&b=2", are skipped.
        const size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        query.remove_prefix(std::min(end + 1, query.size()));
        if (pair.empty())
            continue;
        // Splits at the first "=": "a=b=c" gives ("a", "b=c"). A piece without "=" gets an empty
        // value.
        const size_t equals = pair.find('=');
        if (equals == std::string_view::npos)
            pairs.emplace_back(PercentDecode(pair), "");
        else
            pairs.emplace_back(PercentDecode(pair.substr(0, equals)), PercentDecode(pair.substr(equals + 1)));
    }
    return pairs;
}

bool DecodeBasicAuthorization(std::string_view header, std::string* user, std::string* password) {
    constexpr std::string_view kBasic = "Basic ";
    if (!header.starts_with(kBasic))
        return false;
    header.remove_prefix(kBasic.size());
    std::string decoded;
    uint32_t bits = 0;
    int count = 0;
    // Decoding stops at the first "=" pad; any other character outside the alphabet, a space
    // included, rejects the header. Each character adds 6 bits, and a byte is emitted whenever 8
    // are ready: "dTpw" decodes to "u:p".
    for (char c : header) {
        if (c == '=')
            break;
        const int value = Base64Value(c);
        if (value < 0)
            return false;
        bits = (bits << 6) | static_cast<uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            decoded += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    // Split at the first colon, so the password may itself contain colons.
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    *user = decoded.substr(0, colon);
    *password = decoded.substr(colon + 1);
    return true;
}

WebReply HandleWebRequest(SimDevice& device, const WebRequest& request, uint64_t nowMs) {
    auto& received = device.received().web;
    const WebConfig& web = device.config().web;
    ++received.requests;
    Keep(received.targets, request.target, DeviceReceived::Web::kMaxTargetsKept);

    WebReply reply;
    std::string user;
    std::string password;
    // Checked only when a password is set. A missing or non-Basic header, a wrong user or a wrong
    // password all get the 401 challenge.
    if (!web.password.empty() && (!DecodeBasicAuthorization(request.authorization, &user, &password) ||
                                  user != web.user || password != web.password)) {
        ++received.unauthorized;
        reply = Status(401, "<html>Unauthorized</html>");
        reply.challenge = true;
    } else if (!web.redirect.empty()) {
        reply = Status(302, "");
        reply.location = web.redirect;
    } else if (request.method != "POST") {
        // Reached only past authentication and the redirect, so a GET with good credentials gets
        // 405, while one without them gets 401.
        reply = Status(405, "");
    } else {
        if (!web.password.empty())
            received.lastUser = user;
        const std::string_view target = request.target;
        const size_t question = target.find('?');
        const std::string_view path = target.substr(0, question);
        const std::string_view query =
            question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
        // A read needs the query to start exactly with "DATA="; anything else falls through to
        // 404.
        if (path == kReadPath && query.starts_with("DATA=")) {
            reply = Read(device, PercentDecode(query.substr(5)));
        } else if (path == kWritePath) {
            reply = Write(device, query);
        } else if (path == kResetPath) {
            if (Refused(web, "resetUnit")) {
                reply = Text("Access Error");
            } else {
                ++received.resets;
                device.Restart(nowMs);
                reply = Text("OK");
            }
        } else {
            reply = Status(404, "");
        }
    }
    // Applied to every outcome, 401, redirect and 404 included.
    reply.delayMs = device.config().web.replyDelayMs;
    return reply;
}

}  // namespace ks::sim
