// The readers of the host's XML answers.
#include "NvHTTP.h"

#include <gtest/gtest.h>

TEST(NvHTTPXmlTest, ReadXmlTextFindsTheFirstElementAtAnyDepth) {
    // The nested state is deeper than its sibling but comes first in document order, so it wins
    // over "second".
    const QString xml = QStringLiteral("<root status_code=\"200\"><a><state>SUNSHINE_SERVER_FREE</state></a>"
                                       "<state>second</state><empty/><Case>x</Case></root>");
    EXPECT_EQ(NvHTTP::readXmlText(xml, QStringLiteral("state")), QStringLiteral("SUNSHINE_SERVER_FREE"));
    // An element that is present but empty reads as an empty, non-null string. Null is kept for an
    // element that isn't found, so callers can tell the two apart.
    const QString empty = NvHTTP::readXmlText(xml, QStringLiteral("empty"));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    // Element names match by exact case: the document has "Case", so "case" counts as missing.
    EXPECT_TRUE(NvHTTP::readXmlText(xml, QStringLiteral("case")).isNull());
    EXPECT_TRUE(NvHTTP::readXmlText(xml, QStringLiteral("missing")).isNull());
    // The malformed markup stands before the state element, so the reader meets the error first
    // and answers null.
    EXPECT_TRUE(
        NvHTTP::readXmlText(QStringLiteral("<root><a>1</a><<broken<state>x</state>"), QStringLiteral("state"))
            .isNull());
    // Hex digits of either case decode alike: DEADbeef gives the four bytes de ad be ef.
    EXPECT_EQ(NvHTTP::readXmlHex(QStringLiteral("<root><challenge>DEADbeef</challenge></root>"),
                                 QStringLiteral("challenge")),
              QByteArray::fromHex("deadbeef"));
}

TEST(NvHTTPXmlTest, CurrentGameCountsOnlyWhileBusy) {
    const struct {
        const char* xml;
        int game;
    } cases[] = {
        {"<root><state>SUNSHINE_SERVER_BUSY</state><currentgame>881448767</currentgame></root>", 881448767},
        {"<root><state>MJOLNIR_STATE_SERVER_BUSY</state><currentgame>x</currentgame></root>", 0},
        {"<root><state>SUNSHINE_SERVER_FREE</state><currentgame>5</currentgame></root>", 0},
        {"<root><state>SUNSHINE_SERVER_busy</state><currentgame>5</currentgame></root>", 0},
        {"<root><currentgame>5</currentgame></root>", 0},
    };
    // Two different prefixes count as busy, while a lower-case "busy" or a missing state does not.
    // A game id that isn't a number reads as 0 even on a busy host.
    for (const auto& c : cases) {
        EXPECT_EQ(NvHTTP::getCurrentGame(QString::fromLatin1(c.xml)), c.game) << c.xml;
    }
}

TEST(NvHTTPXmlTest, DisplayModesInDocumentOrder) {
    const QString xml = QStringLiteral(
        "<root><Width>1</Width><SupportedDisplayMode><DisplayMode><Width>1920</Width><Height>1080</Height>"
        "<RefreshRate>60</RefreshRate></DisplayMode><DisplayMode><RefreshRate>x</RefreshRate><Width>3840</"
        "Width>"
        "</DisplayMode></SupportedDisplayMode></root>");
    // The Width of 1 lies outside any DisplayMode and adds no entry. Within a mode the order of
    // the fields is free, and a missing Height or a non-numeric RefreshRate becomes 0.
    const QList<NvDisplayMode> modes = NvHTTP::getDisplayModeList(xml);
    ASSERT_EQ(modes.size(), 2);
    EXPECT_EQ(modes[0], (NvDisplayMode{1920, 1080, 60}));
    EXPECT_EQ(modes[1], (NvDisplayMode{3840, 0, 0}));
}

TEST(NvHTTPXmlTest, ParseQuadKeepsEmptyAndSignedParts) {
    EXPECT_EQ(NvHTTP::parseQuad(QStringLiteral("7.1.431.-1")), (QList<int>{7, 1, 431, -1}));
    // Empty and non-numeric parts turn into 0 instead of being dropped, so that later parts keep
    // their position: 3 stays fourth.
    EXPECT_EQ(NvHTTP::parseQuad(QStringLiteral("7..x.3")), (QList<int>{7, 0, 0, 3}));
    EXPECT_TRUE(NvHTTP::parseQuad(QString()).isEmpty());
}

TEST(NvHTTPXmlTest, AppListWalkChecksEveryEntry) {
    const QList<NvApp> apps = NvHTTP::parseAppList(QStringLiteral(
        "<root status_code=\"200\"><App><AppTitle/><ID>5</ID><IsHdrSupported>1</IsHdrSupported>"
        "<IsAppCollectorGame>true</IsAppCollectorGame></App></root>"));
    ASSERT_EQ(apps.size(), 1);
    EXPECT_EQ(apps[0].id, 5);
    EXPECT_TRUE(apps[0].name.isEmpty());
    EXPECT_FALSE(apps[0].name.isNull());
    EXPECT_TRUE(apps[0].hdrSupported);
    // The flag is set by "1", as for HDR above; the text "true" leaves it false.
    EXPECT_FALSE(apps[0].isAppCollectorGame);
    EXPECT_TRUE(NvHTTP::parseAppList(QStringLiteral("<root status_code=\"200\"/>")).isEmpty());

    // Each list has one bad entry: no ID in the first of two apps, no title in the second, and an
    // ID that isn't a number. One such entry rejects the whole list, wherever it stands.
    for (const char* invalid :
         {"<root><App><AppTitle>A</AppTitle></App><App><AppTitle>B</AppTitle><ID>2</ID></App></root>",
          "<root><App><AppTitle>A</AppTitle><ID>1</ID></App><App><ID>2</ID></App></root>",
          "<root><App><AppTitle>A</AppTitle><ID>zero</ID></App></root>"}) {
        EXPECT_THROW(NvHTTP::parseAppList(QString::fromLatin1(invalid)), std::runtime_error) << invalid;
    }
}

TEST(NvHTTPXmlTest, ExceptionsPrintMessageAndCode) {
    EXPECT_EQ(GfeHttpResponseException(401, QStringLiteral("Server certificate mismatch")).toQString(),
              QStringLiteral("Server certificate mismatch (Error 401)"));
    const QtNetworkReplyException timeout(4, QStringLiteral("Request timed out"));
    EXPECT_EQ(timeout.toQString(), QStringLiteral("Request timed out (Error 4)"));
    // The code is added by toQString() only; what() holds the bare message.
    EXPECT_STREQ(timeout.what(), "Request timed out");
}
