// Invitation links as one table of accepted and refused links, built here from JSON text, and the
// boundaries of the public-address tests.
#include "InvitationLink.h"
#include "PublicAddress.h"
#include "TarnetTunnel.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString payloadOf(const QByteArray& json) {
    return QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString linkOf(const QByteArray& json) {
    return QLatin1String(InvitationLink::PREFIX) + payloadOf(json);
}

// A valid "lan" link of exactly `length` code units, padded by an unknown member.
QString linkOfLength(qsizetype length, QByteArray* json) {
    for (int pad = 0; pad < 2048; ++pad) {
        *json = R"({"v":1,"mode":"lan","ip":"192.168.1.20","tcp":47000,"udp":47001,"key":"k","pad":")" +
                QByteArray(pad, 'x') + "\"}";
        if (linkOf(*json).size() == length) {
            return linkOf(*json);
        }
    }
    return QString();
}

QString standardAlphabet(QString link) {
    const qsizetype start = qsizetype(sizeof(InvitationLink::PREFIX) - 1);
    for (qsizetype i = start; i < link.size(); ++i) {
        if (link[i] == QLatin1Char('-')) {
            link[i] = QLatin1Char('+');
        } else if (link[i] == QLatin1Char('_')) {
            link[i] = QLatin1Char('/');
        }
    }
    return link;
}

const QByteArray LAN = R"({"v":1,"mode":"lan","ip":"192.168.1.20","tcp":47000,"udp":47001,"key":"k"})";
const QByteArray LAN_NOTE =
    R"({"v":1,"mode":"lan","ip":"192.168.1.20","tcp":47000,"udp":47001,"key":"k","note":"~~~???>>>~~?>"})";

QByteArray lanWith(const char* ip) {
    return QByteArray(R"({"v":1,"mode":"lan","tcp":47000,"udp":47001,"key":"k","ip":")") + ip + "\"}";
}
QByteArray lanMember(const char* member) {
    return QByteArray(R"({"v":1,"mode":"lan","ip":"192.168.1.20",)") + member + "}";
}
QByteArray ipv6Route(const char* mode, const char* key, const char* ip) {
    return QByteArray(R"({"v":1,"route":"public-ipv6","tcp":47000,"udp":47001,"mode":")") + mode +
           "\",\"key\":\"" + key + "\",\"ip\":\"" + ip + "\"}";
}
QByteArray frpWith(const char* members) {
    return QByteArray(R"({"v":1,"mode":"frp","tcp":47000,"udp":47001,"key":"abcdefghijkl",)") + members + "}";
}

const QByteArray HEX64 = QByteArray(64, 'a');
const QByteArray PAIR_CERT = "\"pair\":\"" + HEX64 + "\",\"cert\":\"" + QByteArray(64, '0') + "\"";

struct LinkRow {
    const char* name;
    QString input;
    QByteArray json;    // accepted rows: the object whose members the result must equal; refused rows: empty
    bool typed = false; // through TarnetTunnel::parseInvitation
};

void PrintTo(const LinkRow& row, std::ostream* out) {
    *out << row.name;
}

LinkRow accept(const char* name, const QByteArray& json) {
    return {name, linkOf(json), json};
}
LinkRow refuse(const char* name, const QByteArray& json) {
    return {name, linkOf(json), QByteArray()};
}
LinkRow refuseText(const char* name, const QString& input) {
    return {name, input, QByteArray()};
}

QByteArray exactLengthJson;
QByteArray overLengthJson;

const LinkRow LINK_ROWS[] = {
    accept("minimal_lan", LAN),
    refuseText("capital_scheme", QStringLiteral("Pebblecast://connect/#") + payloadOf(LAN)),
    {"exactly_2048_code_units", linkOfLength(2048, &exactLengthJson), exactLengthJson},
    refuseText("2049_code_units", linkOfLength(2049, &overLengthJson)),
    refuseText("equals_padding", linkOf(LAN) + QStringLiteral("==")),
    refuseText("plus_and_slash", standardAlphabet(linkOf(LAN_NOTE))),
    refuseText("empty_payload", QLatin1String(InvitationLink::PREFIX)),
    refuse("json_array", R"([{"v":1}])"),
    refuse("not_json", "v=1&mode=lan"),
    refuse("leading_zero", lanWith("192.168.01.20")),
    refuse("zero_address", lanWith("0.0.0.0")),
    refuse("broadcast", lanWith("255.255.255.255")),
    refuse("multicast", lanWith("239.1.2.3")),
    refuse("three_part_ipv4", lanWith("1.2.3")),
    refuse("mapped_ipv4_as_ip", lanWith("::ffff:1.2.3.4")),
    refuse("ipv6_without_route", lanWith("2400:cb00::1")),
    refuse("public_ipv6_with_lan", ipv6Route("lan", "abcdefghijkl", "2400:cb00::1")),
    refuse("public_ipv6_key_of_11", ipv6Route("frp", "abcdefghijk", "2400:cb00::1")),
    refuse("public_ipv6_documentation", ipv6Route("frp", "abcdefghijkl", "2001:db8::1")),
    accept("public_ipv6_in_2400_12", ipv6Route("frp", "abcdefghijkl", "2400:cb00::1")),
    refuse("public_ipv6_upper_case", ipv6Route("frp", "abcdefghijkl", "2400:CB00::1")),
    refuse("public_ipv6_zone", ipv6Route("frp", "abcdefghijkl", "2400:cb00::1%eth0")),
    refuse("probe_shared_address", frpWith(R"("probe":1,"route":"public-ipv4","ip":"100.64.1.1")")),
    refuse("probe_without_route_or_alt6", frpWith(R"("probe":1,"ip":"8.8.4.4")")),
    accept("probe_with_public_ipv4_route", frpWith(R"("probe":1,"route":"public-ipv4","ip":"8.8.4.4")")),
    refuse("probe_of_2", frpWith(R"("probe":2,"route":"public-ipv4","ip":"8.8.4.4")")),
    accept("alt6", frpWith(R"("probe":1,"ip":"8.8.4.4","alt6":{"ip":"2400:cb00::2","tcp":1,"udp":65535})")),
    refuse("alt6_four_members",
           frpWith(R"("probe":1,"ip":"8.8.4.4","alt6":{"ip":"2400:cb00::2","tcp":1,"udp":2,"x":0})")),
    refuse(
        "alt6_with_route",
        frpWith(
            R"("probe":1,"route":"public-ipv4","ip":"8.8.4.4","alt6":{"ip":"2400:cb00::2","tcp":1,"udp":2})")),
    refuse("alt6_without_probe", frpWith(R"("ip":"8.8.4.4","alt6":{"ip":"2400:cb00::2","tcp":1,"udp":2})")),
    accept("ip6_with_public_ipv4_route",
           frpWith(R"("route":"public-ipv4","ip":"8.8.4.4","ip6":"2400:cb00::3")")),
    refuse("ip6_without_route", frpWith(R"("ip":"8.8.4.4","ip6":"2400:cb00::3")")),
    accept("pair_and_cert", lanMember("\"tcp\":1,\"udp\":2,\"key\":\"k\"," + PAIR_CERT)),
    refuse("pair_without_cert", lanMember("\"tcp\":1,\"udp\":2,\"key\":\"k\",\"pair\":\"" + HEX64 + "\"")),
    refuse("pair_upper_case", lanMember("\"tcp\":1,\"udp\":2,\"key\":\"k\",\"cert\":\"" + HEX64 +
                                        "\",\"pair\":\"" + QByteArray(64, 'A') + "\"")),
    accept("unknown_member_kept",
           lanMember(R"("tcp":1,"udp":2,"key":"k","device":"书房 PC","extra":{"a":[1,2]})")),
    refuse("tcp_wraps_in_32_bits", lanMember(R"("tcp":4294967297,"udp":2,"key":"k")")),
    refuse("tcp_fraction", lanMember(R"("tcp":1.5,"udp":2,"key":"k")")),
    refuse("udp_zero", lanMember(R"("tcp":1,"udp":0,"key":"k")")),
    refuse("udp_65536", lanMember(R"("tcp":1,"udp":65536,"key":"k")")),
    refuse("v_as_string", R"({"v":"1","mode":"lan","ip":"192.168.1.20","tcp":1,"udp":2,"key":"k"})"),
    refuse("mode_other", R"({"v":1,"mode":"wan","ip":"192.168.1.20","tcp":1,"udp":2,"key":"k"})"),
    accept("key_of_64", lanMember("\"tcp\":1,\"udp\":2,\"key\":\"" + QByteArray(63, 'a') + "@\"")),
    refuse("key_of_65", lanMember("\"tcp\":1,\"udp\":2,\"key\":\"" + QByteArray(65, 'a') + "\"")),
    refuse("key_with_space", lanMember(R"("tcp":1,"udp":2,"key":"my key")")),
    {"web_form_with_spaces",
     QStringLiteral("  ") + InvitationLink::webPagePrefix() + payloadOf(LAN) + QStringLiteral(" \n"), LAN,
     true},
    {"custom_scheme_typed_with_spaces", QStringLiteral("\t") + linkOf(LAN) + QStringLiteral("  "), LAN, true},
    {"web_form_other_host", QStringLiteral("https://example.org/connect.html#") + payloadOf(LAN),
     QByteArray(), true},
};

class InvitationLinkTable : public ::testing::TestWithParam<LinkRow> {};

TEST_P(InvitationLinkTable, AcceptsExactlyValidLinks) {
    const LinkRow& row = GetParam();
    ASSERT_FALSE(row.input.isEmpty());
    const Invitation result =
        row.typed ? TarnetTunnel().parseInvitation(row.input) : InvitationLink::parse(row.input);
    if (row.json.isEmpty()) {
        EXPECT_TRUE(result.isEmpty());
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(row.json);
    ASSERT_TRUE(document.isObject()) << row.json.toStdString();
    EXPECT_EQ(result, document.object().toVariantMap());
}

INSTANTIATE_TEST_SUITE_P(Rows, InvitationLinkTable, ::testing::ValuesIn(LINK_ROWS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InvitationLinkRows, PlusAndSlashRowUsesTheStandardAlphabet) {
    const QString link = standardAlphabet(linkOf(LAN_NOTE));
    EXPECT_TRUE(link.contains(QLatin1Char('+')) && link.contains(QLatin1Char('/'))) << link.toStdString();
}

struct AddressRow {
    const char* text;
    bool ipv6;
    bool isPublic;
};

void PrintTo(const AddressRow& row, std::ostream* out) {
    *out << row.text;
}

class PublicAddressTable : public ::testing::TestWithParam<AddressRow> {};

TEST_P(PublicAddressTable, Boundary) {
    const AddressRow& row = GetParam();
    const QString text = QLatin1String(row.text);
    EXPECT_EQ(row.ipv6 ? isPublicGlobalIpv6(text) : isPublicIpv4(QHostAddress(text)), row.isPublic);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PublicAddressTable,
    ::testing::Values(AddressRow{"100.63.255.255", false, true}, AddressRow{"100.64.0.0", false, false},
                      AddressRow{"172.15.255.255", false, true}, AddressRow{"172.16.0.0", false, false},
                      AddressRow{"172.32.0.0", false, true}, AddressRow{"223.255.255.255", false, true},
                      AddressRow{"224.0.0.0", false, false}, AddressRow{"2400:cb00::1", false, false},
                      AddressRow{"3fff:fff::1", true, false}, AddressRow{"3fff:1000::1", true, true},
                      AddressRow{"4000::1", true, false}, AddressRow{"1fff:ffff::1", true, false},
                      AddressRow{"2001:db8::", true, false}, AddressRow{"2001:db9::1", true, true},
                      AddressRow{"2001:0db9::1", true, false}, AddressRow{"8.8.4.4", true, false}));

} // namespace
