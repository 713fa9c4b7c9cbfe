// The event-tracking client: validation, records, the queue and the wire format, against the
// loopback collector.
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include <chrono>
#include <zlib.h>

#include "analytics/event_tracking/backgroundflush.h"
#include "analytics/event_tracking/client.h"
#include "analytics/event_tracking/recordqueue.h"
#include "collectorprocess.h"

using event_tracking::Client;
using event_tracking::PropertySet;

namespace {

// An empty URL gives a client that can track but not send. The id must have 1 to 255 bytes,
// because Create returns null otherwise and the result is used unchecked. An id with a forbidden
// control byte still works: SetString refuses it for "cid", and that common property is then
// simply missing.
std::unique_ptr<Client> makeClient(const QString &serverUrl, const std::string &distinctId = "c0ffee")
{
    std::unique_ptr<Client> client = Client::Create(serverUrl.toStdString(), distinctId, false, 200);
    PropertySet common;
    common.SetString("cid", distinctId);
    common.SetString("installer_version", "2.6.1.0498");
    common.SetString("env", "CN");
    common.SetString("platform_type", "Mirova Render");
    client->RegisterCommonProperties(common);
    return client;
}

// On a parse error the object is empty, so the caller's comparison fails; the warning shows the
// record that caused it.
QJsonObject parse(const std::string &record)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(record), &error);
    if (error.error != QJsonParseError::NoError)
        qWarning() << "not JSON:" << QByteArray::fromStdString(record);
    return document.object();
}

// The event name carries the position (e0, e1, ...), so a test can read loss, duplication or
// reordering from the names alone.
void trackNumbered(Client &client, int count)
{
    for (int i = 0; i < count; ++i) {
        PropertySet properties;
        properties.SetInteger("n", i);
        client.Track("e" + std::to_string(i), properties);
    }
}

// Unpacks one gzip member with zlib directly, so the check of the sent body doesn't depend on the
// client's or the collector's code. Damaged or cut input gives an empty result, never a partial
// one.
QByteArray gunzip(const QByteArray &packed)
{
    z_stream stream{};
    // 31 is 15 + 16: the largest window, plus the flag that accepts only a gzip wrapper. A bare
    // zlib stream is therefore an error.
    if (inflateInit2(&stream, 31) != Z_OK)
        return {};
    QByteArray out;
    char chunk[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = static_cast<uInt>(packed.size());
    int result = Z_OK;
    // inflate returns Z_OK as long as it makes progress. The end of the stream, a data error, or
    // input that runs out early (Z_BUF_ERROR) leaves the loop, so it can't spin on cut data.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        result = inflate(&stream, Z_NO_FLUSH);
        // avail_out is what remained free, so the difference is what this round produced; the last
        // chunk is usually not full.
        out.append(chunk, static_cast<int>(sizeof chunk - stream.avail_out));
    }
    inflateEnd(&stream);
    return result == Z_STREAM_END ? out : QByteArray();
}

// Wall-clock time, since it is compared with the "time" member of a record. A steady clock has no
// fixed relation to the epoch.
qint64 nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

class TestEventTracking : public QObject
{
    Q_OBJECT

private slots:
    // The tests of this first group send nothing: they inspect the queue of a client without a
    // server URL, or a bare RecordQueue.
    void recordHasItsMembersAndCommonPropertiesInOrder();
    void ownPropertyReplacesCommonOne();
    void nameRule_data();
    void nameRule();
    void stringRules_data();
    void stringRules();
    void specialProperties();
    void distinctIdLimits();
    void queueKeepsNewest200();
    void putBackKeepsNewestThatFit_data();
    void putBackKeepsNewestThatFit();

    // From here on every test starts its own collector process, so the requests counted in one
    // test never include those of another.
    void sixtyFiveRecordsGoAsThreeBatches();
    void bodyDecodesToExactBatch();
    void refusedBatchGoesBackAndStopsFlush_data();
    void refusedBatchGoesBackAndStopsFlush();
    void unreachableServiceKeepsRecords_data();
    void unreachableServiceKeepsRecords();
    void endlessAnswerIsCut_data();
    void endlessAnswerIsCut();
    void emptyIdSendsNothing();
    void backgroundFlushLeavesTheCallerAtOnce();
};

// Matches the record as text, because a parsed QJsonObject sorts its keys and would hide the
// order. The keys are sorted by name at each level: makeClient sets "installer_version" before
// "env", but the record has "env" first.
void TestEventTracking::recordHasItsMembersAndCommonPropertiesInOrder()
{
    const std::unique_ptr<Client> client = makeClient(QString());
    const qint64 before = nowMs();
    client->Track("A_setup_open", PropertySet());
    const qint64 after = nowMs();

    const std::vector<std::string> queued = client->QueuedRecords();
    QCOMPARE(queued.size(), std::size_t(1));
    // The dots in the versions and the dollar signs are escaped to match literally, and ^ and $
    // leave no room for an additional member or white space. The track id has one to nine digits
    // without a leading zero.
    static const QRegularExpression layout(QStringLiteral(
        R"(^\{"_track_id":([1-9][0-9]{0,8}),"distinct_id":"c0ffee","event":"A_setup_open",)"
        R"("lib":\{"\$lib":"cpp","\$lib_method":"code","\$lib_version":"1\.0\.3"\},)"
        R"("properties":\{"\$lib":"cpp","\$lib_version":"1\.0\.3","cid":"c0ffee","env":"CN",)"
        R"("installer_version":"2\.6\.1\.0498","platform_type":"Mirova Render"\},)"
        R"("time":([0-9]+),"type":"track"\}$)"));
    const QRegularExpressionMatch match = layout.match(QString::fromStdString(queued.front()));
    QVERIFY2(match.hasMatch(), queued.front().c_str());
    const qint64 time = match.captured(2).toLongLong();
    // The two clock readings around Track() enclose the record's time, so no tolerance is needed.
    QVERIFY(time >= before && time <= after);
    // The last four digits of the track id are those of the clock at tracking time.
    const qint64 trackId = match.captured(1).toLongLong();
    QVERIFY(trackId % 10000 >= before % 10000 || trackId % 10000 <= after % 10000);
}

// On a name clash the event's own property wins, for that record only; the common ones it doesn't
// name are still merged in.
void TestEventTracking::ownPropertyReplacesCommonOne()
{
    const std::unique_ptr<Client> client = makeClient(QString());
    PropertySet properties;
    properties.SetString("env", "GLOBAL");
    properties.SetString("status", "done");
    properties.SetInteger("retry", std::int32_t(-3));
    client->Track("A_installer_download_result", properties);

    const QJsonObject record = parse(client->QueuedRecords().front());
    const QJsonObject props = record.value(QStringLiteral("properties")).toObject();
    QCOMPARE(props.value(QStringLiteral("env")).toString(), QStringLiteral("GLOBAL"));
    QCOMPARE(props.value(QStringLiteral("cid")).toString(), QStringLiteral("c0ffee"));
    QCOMPARE(props.value(QStringLiteral("status")).toString(), QStringLiteral("done"));
    // toInt() gives 0 for a string, but this states the rule outright: an integer property goes
    // out as a JSON number, not as "-3" in quotes.
    QVERIFY(props.value(QStringLiteral("retry")).isDouble());
    QCOMPARE(props.value(QStringLiteral("retry")).toInt(), -3);
    // The common properties themselves stay as registered.
    QCOMPARE(client->CommonProperties().Find("env")->text, std::string("CN"));
}

// Event names and property names follow one rule: 1 to 100 bytes, a letter, underscore or dollar
// sign first, digits only after that. The columns are byte arrays so that a row can hold bytes
// outside ASCII.
void TestEventTracking::nameRule_data()
{
    QTest::addColumn<QByteArray>("eventName");
    QTest::addColumn<QByteArray>("propertyName");
    QTest::addColumn<bool>("tracked");

    const QByteArray ok("status");
    QTest::newRow("plain") << QByteArray("A_setup_open") << ok << true;
    QTest::newRow("dollar first") << QByteArray("$pageview2") << ok << true;
    QTest::newRow("underscore first") << QByteArray("_x9") << ok << true;
    QTest::newRow("100 bytes") << QByteArray(100, 'a') << ok << true;
    QTest::newRow("101 bytes") << QByteArray(101, 'a') << ok << false;
    QTest::newRow("empty") << QByteArray() << ok << false;
    QTest::newRow("digit first") << QByteArray("1event") << ok << false;
    QTest::newRow("hyphen") << QByteArray("setup-open") << ok << false;
    QTest::newRow("space") << QByteArray("setup open") << ok << false;
    // The last letter is the two UTF-8 bytes C3 A9; the name is short enough and is refused for
    // its characters only.
    QTest::newRow("non-ASCII letter") << QByteArray("caf\xc3\xa9") << ok << false;
    QTest::newRow("property dollar first") << QByteArray("ev") << QByteArray("$os") << true;
    QTest::newRow("property 100 bytes") << QByteArray("ev") << QByteArray(100, 'p') << true;
    QTest::newRow("property 101 bytes") << QByteArray("ev") << QByteArray(101, 'p') << false;
    QTest::newRow("property digit first") << QByteArray("ev") << QByteArray("9lives") << false;
    QTest::newRow("property hyphen") << QByteArray("ev") << QByteArray("error-code") << false;
}

// A bad property name costs the whole event, even if the event's own name is good. This differs
// from a refused string value, where only the property is lost (see stringRules).
void TestEventTracking::nameRule()
{
    QFETCH(QByteArray, eventName);
    QFETCH(QByteArray, propertyName);
    QFETCH(bool, tracked);

    const std::unique_ptr<Client> client = makeClient(QString());
    PropertySet properties;
    properties.SetInteger(propertyName.toStdString(), std::int32_t(1));
    client->Track(eventName.toStdString(), properties);
    QCOMPARE(client->QueuedRecords().size(), std::size_t(tracked ? 1 : 0));
    if (tracked) {
        const QJsonObject record = parse(client->QueuedRecords().front());
        QCOMPARE(record.value(QStringLiteral("event")).toString(), QString::fromLatin1(eventName));
        QVERIFY(record.value(QStringLiteral("properties")).toObject().contains(QString::fromLatin1(propertyName)));
    }
}

void TestEventTracking::stringRules_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<bool>("stored");

    // The limit of 8192 counts bytes, not characters, and the limit itself is still allowed.
    QTest::newRow("8192 bytes") << QByteArray(8192, 'x') << true;
    QTest::newRow("8193 bytes") << QByteArray(8193, 'x') << false;
    // 2730 characters of 3 bytes are 8190 bytes, and "ab" brings them to exactly 8192. The text
    // has just 2732 characters, so a count of characters would not reach the limit here.
    QTest::newRow("8192 bytes of 3-byte characters") << QByteArray("\xe4\xb8\xad").repeated(2730) + "ab" << true;
    // Tab, line feed and carriage return are the control characters that are allowed. Like the
    // quote and the backslash they must be escaped in the JSON, which the comparison after parsing
    // checks.
    QTest::newRow("tab, line feed, carriage return, quote, backslash")
        << QByteArray("a\tb\nc\rd\"e\\f") << true;
    QTest::newRow("Chinese text") << QByteArray("\xe4\xb8\xad\xe6\x96\x87") << true;
    QTest::newRow("four-byte character") << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("byte 127") << QByteArray("ab\x7f") << false;
    QTest::newRow("control byte 1") << QByteArray("a\x01") << false;
    QTest::newRow("lone continuation byte") << QByteArray("a\x80z") << false;
    // E4 announces a three-byte character, but only one continuation byte follows before the text
    // ends. A validator must notice this without reading past the end.
    QTest::newRow("cut multi-byte character") << QByteArray("a\xe4\xb8") << false;
    // C0 AF would decode to 2F, the slash, which has a one-byte form. UTF-8 permits only the
    // shortest form.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << false;
    // ED A0 80 would decode to U+D800, half of a UTF-16 pair and not a character in itself.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    // F4 90 80 80 would decode to U+110000, one above the last code point. F4 alone is no reason
    // to refuse, so the second byte has to be looked at.
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
}

void TestEventTracking::stringRules()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, stored);

    const std::unique_ptr<Client> client = makeClient(QString());
    PropertySet properties;
    // The return value tells the caller at once whether the text was taken; the checks on the
    // record then confirm that the same decision reached the queue.
    QCOMPARE(properties.SetString("text", value.toStdString()), stored);
    properties.SetString("status", "kept");
    client->Track("ev", properties);

    // The event is tracked either way; only the refused property is missing.
    QCOMPARE(client->QueuedRecords().size(), std::size_t(1));
    const QJsonObject props = parse(client->QueuedRecords().front()).value(QStringLiteral("properties")).toObject();
    QCOMPARE(props.value(QStringLiteral("status")).toString(), QStringLiteral("kept"));
    QCOMPARE(props.contains(QStringLiteral("text")), stored);
    // Compared after parsing, so the value has gone through escaping and back and must come out
    // byte for byte.
    if (stored)
        QCOMPARE(props.value(QStringLiteral("text")).toString().toUtf8(), value);
}

void TestEventTracking::specialProperties()
{
    const std::unique_ptr<Client> client = makeClient(QString());

    PropertySet nullText;
    // The cast selects the overload for C strings. A null pointer is refused like an invalid text
    // and leaves no entry behind.
    QVERIFY(!nullText.SetString("text", static_cast<const char *>(nullptr)));
    QVERIFY(!nullText.Contains("text"));

    PropertySet wrongTime;
    // "$time" must be a date and "$project" a string. With another type the whole event is
    // dropped, since both names steer the record itself instead of describing the event.
    wrongTime.SetString("$time", "2026-01-01");
    client->Track("ev", wrongTime);
    PropertySet wrongProject;
    wrongProject.SetInteger("$project", std::int32_t(3));
    client->Track("ev", wrongProject);
    QCOMPARE(client->QueuedRecords().size(), std::size_t(0));

    PropertySet stamped;
    // Seconds and milliseconds are given separately: 1700000000 * 1000 + 250 = 1700000000250, the
    // value expected in the record.
    stamped.SetDateTime("$time", {1700000000, 250});
    stamped.SetString("$project", "other");
    stamped.SetList("tags", {"a", "b\"c"});
    stamped.SetObject("nested", PropertySet());  // a property set holds no nested object
    client->Track("ev", stamped);
    QCOMPARE(client->QueuedRecords().size(), std::size_t(1));
    const QJsonObject record = parse(client->QueuedRecords().front());
    // Read through a QVariant because the milliseconds don't fit into the 32 bits of toInt().
    QCOMPARE(record.value(QStringLiteral("time")).toVariant().toLongLong(), 1700000000250LL);
    QCOMPARE(record.value(QStringLiteral("project")).toString(), QStringLiteral("other"));
    const QJsonObject props = record.value(QStringLiteral("properties")).toObject();
    // Both values have moved up to the record as "time" and "project", and must not appear a
    // second time among the properties. The nested object is missing too, but unlike a wrong
    // "$time" it doesn't cost the event.
    QVERIFY(!props.contains(QStringLiteral("$time")));
    QVERIFY(!props.contains(QStringLiteral("$project")));
    QVERIFY(!props.contains(QStringLiteral("nested")));
    QCOMPARE(props.value(QStringLiteral("tags")).toArray(), (QJsonArray{QStringLiteral("a"), QStringLiteral("b\"c")}));
}

void TestEventTracking::distinctIdLimits()
{
    // Creation fails with a null pointer for an empty id and for one longer than 255 bytes. The
    // empty server URL is no obstacle, as the third call shows.
    QVERIFY(!Client::Create("", "", false, 200));
    QVERIFY(!Client::Create("", std::string(256, 'a'), false, 200));
    QVERIFY(Client::Create("", std::string(255, 'a'), false, 200));

    // An id is taken as stored; a control byte in it must still give valid JSON.
    const std::unique_ptr<Client> client = makeClient(QString(), "id\x01with\nbreak");
    client->Track("ev", PropertySet());
    QCOMPARE(parse(client->QueuedRecords().front()).value(QStringLiteral("distinct_id")).toString(),
             QStringLiteral("id\x01with\nbreak"));
}

void TestEventTracking::queueKeepsNewest200()
{
    const std::unique_ptr<Client> client = makeClient(QString());
    // One record more than the capacity of 200: the oldest, e0, gives way, so e1 is in front and
    // e200 at the back.
    trackNumbered(*client, 201);
    const std::vector<std::string> queued = client->QueuedRecords();
    QCOMPARE(queued.size(), std::size_t(200));
    QCOMPARE(parse(queued.front()).value(QStringLiteral("event")).toString(), QStringLiteral("e1"));
    QCOMPARE(parse(queued.back()).value(QStringLiteral("event")).toString(), QStringLiteral("e200"));
}

void TestEventTracking::putBackKeepsNewestThatFit_data()
{
    QTest::addColumn<int>("queuedBefore");
    QTest::addColumn<int>("arrivedMeanwhile");
    QTest::addColumn<QStringList>("expected");

    // The queue in this test holds five records. Four are taken out, and what arrives meanwhile
    // decides how many of them find room again: 5 - 0 leaves room for all four, 5 - 3 for two, 5 -
    // 5 for none.
    QTest::newRow("room for all") << 4 << 0 << QStringList{"r0", "r1", "r2", "r3"};
    // With room for two, the newest of the returned batch stay, r2 and r3, and they go in front of
    // n0 to n2 because they are older. What arrived meanwhile is never pushed out by a returned
    // batch.
    QTest::newRow("room for two") << 4 << 3 << QStringList{"r2", "r3", "n0", "n1", "n2"};
    QTest::newRow("no room") << 4 << 5 << QStringList{"n0", "n1", "n2", "n3", "n4"};
}

void TestEventTracking::putBackKeepsNewestThatFit()
{
    QFETCH(int, queuedBefore);
    QFETCH(int, arrivedMeanwhile);
    QFETCH(QStringList, expected);

    event_tracking::RecordQueue queue(5);
    for (int i = 0; i < queuedBefore; ++i)
        queue.Push("r" + std::to_string(i));
    // Asks for more than is queued, as a flush with a short queue does, and gets the four that are
    // there. The queue is empty afterwards, so the records pushed next start at its front.
    const std::vector<std::string> batch = queue.TakeFront(30);
    for (int i = 0; i < arrivedMeanwhile; ++i)
        queue.Push("n" + std::to_string(i));
    queue.PutBack(batch);

    QStringList actual;
    for (const std::string &record : queue.Snapshot())
        actual << QString::fromStdString(record);
    // Compares order as well as content, since the snapshot runs from the oldest record to the
    // newest.
    QCOMPARE(actual, expected);
}

void TestEventTracking::sixtyFiveRecordsGoAsThreeBatches()
{
    CollectorProcess collector;
    QVERIFY(collector.start());
    const std::unique_ptr<Client> client = makeClient(collector.baseUrl() + "/sa?project=production");
    // 65 records need two full batches of 30 and a rest of 5, so a single Flush() has to send
    // until the queue is empty.
    trackNumbered(*client, 65);

    QVERIFY(client->Flush());
    QVERIFY(client->QueuedRecords().empty());

    QList<int> sizes;
    for (const QJsonObject &request : collector.bodies())
        sizes << request.value(QStringLiteral("batch_size")).toInt();
    QCOMPARE(sizes, (QList<int>{30, 30, 5}));
    const QList<QJsonObject> events = collector.eventsOf(QStringLiteral("tracking"));
    QCOMPARE(events.size(), 65);
    for (int i = 0; i < events.size(); ++i) {
        const QJsonObject record = events[i].value(QStringLiteral("record")).toObject();
        // The index runs across batch borders: e29 ends the first request and e30 begins the
        // second, so this fails if batches or records change places.
        QCOMPARE(record.value(QStringLiteral("event")).toString(), QStringLiteral("e%1").arg(i));
        QCOMPARE(events[i].value(QStringLiteral("project")).toString(), QStringLiteral("production"));
    }
    // Nothing queued: a flush has nothing to send and succeeds.
    QVERIFY(client->Flush());
    // Still three requests: an empty queue causes no empty batch to be sent.
    QCOMPARE(collector.bodies().size(), 3);
}

void TestEventTracking::bodyDecodesToExactBatch()
{
    CollectorProcess collector;
    QVERIFY(collector.start());
    const std::unique_ptr<Client> client = makeClient(collector.baseUrl() + "/sa?project=default");
    PropertySet properties;
    // Quote, backslash and tab need JSON escapes and the Chinese character has three bytes, so
    // escaping twice or a wrong text encoding would change the body.
    properties.SetString("text", "quote \" backslash \\ tab \t \xe4\xb8\xad plus+slash/equals=");
    client->Track("A_installer_install_result", properties);
    trackNumbered(*client, 2);
    // Taken before the flush, which removes the records from the queue.
    const std::vector<std::string> queued = client->QueuedRecords();
    // The batch is a JSON array built from the queued texts unchanged, joined by commas without
    // white space. Comparing bytes shows that records are not parsed and written anew on the way
    // out.
    const QByteArray expected = QByteArray::fromStdString("[" + queued[0] + "," + queued[1] + "," + queued[2] + "]");

    QVERIFY(client->Flush());

    const QList<QJsonObject> requests = collector.bodies();
    QCOMPARE(requests.size(), 1);
    const QJsonObject request = requests.front();
    QCOMPARE(request.value(QStringLiteral("content_type")).toString(),
             QStringLiteral("application/x-www-form-urlencoded"));
    QCOMPARE(request.value(QStringLiteral("batch_json")).toString().toUtf8(), expected);

    // Decode the raw body independently of the collector.
    const QByteArray raw = request.value(QStringLiteral("raw_body")).toString().toLatin1();
    QVERIFY(raw.startsWith("data_list="));
    QVERIFY(raw.endsWith("&gzip=1"));
    // Cuts out what lies between "data_list=" (10 bytes) and "&gzip=1" (7 bytes).
    const QByteArray encoded = raw.mid(10, raw.size() - 10 - 7);
    // Base64 uses plus, slash and equals signs, and all of them must be percent-encoded. A bare
    // plus in a form body is read as a space and would corrupt the data.
    static const QRegularExpression unreserved(QStringLiteral("^([A-Za-z0-9._~-]|%[0-9A-F]{2})+$"));
    QVERIFY(unreserved.match(QString::fromLatin1(encoded)).hasMatch());
    // With this option any invalid character gives an empty result, which the size check below
    // catches, instead of being skipped silently.
    const QByteArray packed = QByteArray::fromBase64(QByteArray::fromPercentEncoding(encoded),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    // A gzip header alone has 10 bytes; the check also keeps the accesses to bytes 0, 1 and 8
    // within the array.
    QVERIFY(packed.size() > 10);
    QCOMPARE(quint8(packed[0]), quint8(0x1f));  // gzip member
    QCOMPARE(quint8(packed[1]), quint8(0x8b));
    QCOMPARE(quint8(packed[8]), quint8(2));  // extra flags: maximum compression
    QCOMPARE(gunzip(packed), expected);
}

void TestEventTracking::refusedBatchGoesBackAndStopsFlush_data()
{
    // Only 200 means accepted. 201 is a refusal although it is a success code in HTTP, and a
    // redirect is not followed even if its target would accept the batch.
    QTest::addColumn<int>("status");
    QTest::newRow("201") << 201;
    QTest::newRow("500") << 500;
    QTest::newRow("302 to an accepting path") << 302;
}

void TestEventTracking::refusedBatchGoesBackAndStopsFlush()
{
    QFETCH(int, status);
    CollectorProcess collector;
    QVERIFY(collector.start());
    // The location is set in every row but matters for 302: it leads back to the collector, so a
    // client that followed it would show up as a second request.
    collector.control({{QStringLiteral("tracking_status"), status},
                       {QStringLiteral("tracking_location"), collector.baseUrl() + QStringLiteral("/sa?project=x")}});
    const std::unique_ptr<Client> client = makeClient(collector.baseUrl() + "/sa?project=production");
    trackNumbered(*client, 65);
    // The whole queue is kept for comparison, because the refused batch of 30 must return to the
    // front, ahead of the 35 records that were never taken out.
    const std::vector<std::string> before = client->QueuedRecords();

    QVERIFY(!client->Flush());

    // One request only, nothing accepted, and the queue exactly as it was.
    QCOMPARE(collector.bodies().size(), 1);
    QVERIFY(collector.eventsOf(QStringLiteral("tracking")).isEmpty());
    // Equal texts also mean that the track ids and times were not renewed for the second attempt.
    QCOMPARE(client->QueuedRecords(), before);

    // Once the service accepts again the same records leave in their order.
    collector.control({{QStringLiteral("tracking_status"), 200}, {QStringLiteral("tracking_location"), QString()}});
    QVERIFY(client->Flush());
    const QList<QJsonObject> events = collector.eventsOf(QStringLiteral("tracking"));
    // Exactly 65: the records of the refused batch are delivered once, neither lost nor doubled.
    QCOMPARE(events.size(), 65);
    QCOMPARE(events.front().value(QStringLiteral("record")).toObject().value(QStringLiteral("event")).toString(),
             QStringLiteral("e0"));
}

void TestEventTracking::unreachableServiceKeepsRecords_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("service never answers") << "silent";
    QTest::newRow("port closed") << "closed";
    QTest::newRow("no server URL") << "empty";
    QTest::newRow("scheme other than http and https") << "file";
    QTest::newRow("untrusted certificate") << "tls";
}

void TestEventTracking::unreachableServiceKeepsRecords()
{
    // Each scenario makes the send fail at a different point: no answer, no connection, no URL, a
    // scheme that isn't allowed, or a failed certificate check. The result must be the same for
    // all.
    QFETCH(QString, scenario);
    CollectorProcess collector;
    QVERIFY(collector.start());
    QString url = collector.baseUrl() + "/sa?project=production";
    // Declared before the collector that uses the certificate files, so it is destroyed after it
    // and the files exist as long as that process runs.
    QTemporaryDir tlsFolder;
    CollectorProcess tlsCollector;
    if (scenario == "silent") {
        // The delay of 20 seconds is longer than the 15 allowed below, so the test passes only if
        // the client gives up by itself.
        collector.control({{QStringLiteral("tracking_delay"), 20.0}});
    } else if (scenario == "closed") {
        QTcpServer probe;
        // Listening without a port number lets the system choose a free one. The number must be
        // read before close(), after which nothing listens there and the connection is refused.
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1/sa").arg(probe.serverPort());
        probe.close();
    } else if (scenario == "tls") {
        // A self-signed certificate for 127.0.0.1: the connection works, the verification fails.
        const QString cert = tlsFolder.filePath(QStringLiteral("cert.pem"));
        const QString key = tlsFolder.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                       QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"),
                       QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1"),
                       QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert});
        QVERIFY(openssl.waitForFinished(60000) && openssl.exitCode() == 0);
        QVERIFY(tlsCollector.start(cert, key));
        url = tlsCollector.baseUrl() + "/sa?project=production";
        // Makes sure that the scenario really uses TLS; over plain http the batch would be
        // accepted and the test would say nothing about certificates.
        QVERIFY(url.startsWith(QLatin1String("https://")));
    } else if (scenario == "empty") {
        url.clear();
    } else {
        QTemporaryDir dir;
        url = QStringLiteral("file://") + dir.path() + "/sa";
    }
    const std::unique_ptr<Client> client = makeClient(url);
    trackNumbered(*client, 3);

    QElapsedTimer clock;
    clock.start();
    QVERIFY(!client->Flush());
    QVERIFY2(clock.elapsed() < 15000, "a send must give up after its timeout");
    QCOMPARE(client->QueuedRecords().size(), std::size_t(3));
    // No batch reached the TLS collector: the failed verification has to stop the transfer before
    // any data is sent. In the other scenarios this collector was never started and has nothing to
    // report.
    QVERIFY(tlsCollector.bodies().isEmpty());
}

// A service that answers without end: the send reads a small part of the answer and stops the
// transfer. The status decides as for any answer: a batch accepted with 200 is sent, anything else
// goes back to the queue.
void TestEventTracking::endlessAnswerIsCut_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("sent");
    QTest::newRow("accepted") << 200 << true;
    QTest::newRow("refused") << 500 << false;
}

void TestEventTracking::endlessAnswerIsCut()
{
    QFETCH(int, status);
    QFETCH(bool, sent);
    CollectorProcess collector;
    QVERIFY(collector.start());
    collector.control({{QStringLiteral("tracking_status"), status}, {QStringLiteral("tracking_endless"), true}});
    const std::unique_ptr<Client> client = makeClient(collector.baseUrl() + "/sa?project=production");
    trackNumbered(*client, 3);
    // Resets the peak just before the flush, so that memory used earlier by this process doesn't
    // count towards the bound below.
    resetPeakResident();

    QCOMPARE(client->Flush(), sent);
    // The status decides although the transfer was cut: with 200 the three records leave the
    // queue, with 500 all three are back in it.
    QCOMPARE(client->QueuedRecords().size(), std::size_t(sent ? 0 : 3));
    QCOMPARE(collector.eventsOf(QStringLiteral("tracking")).size(), sent ? 3 : 0);
    // The send's memory stayed small (a kept answer grows by a gigabyte in the send's 3 seconds on
    // loopback), and the client closed the connection: the collector's answer has ended.
    const qint64 bound = 200 * 1024 * 1024;
    QVERIFY2(peakResidentBytes() < bound, qPrintable(QString::number(peakResidentBytes())));
    QCOMPARE(collector.waitForEndedAnswers(30000, bound).size(), 1);
}

// Uses the process-wide client, which can't be replaced once it exists. The part with the empty id
// must therefore come first, and no other test in this program may call Initialise.
void TestEventTracking::emptyIdSendsNothing()
{
    CollectorProcess collector;
    QVERIFY(collector.start());
    const std::string url = (collector.baseUrl() + "/sa?project=production").toStdString();

    QVERIFY(!event_tracking::Initialise(std::string(), url, std::string(), false, 200));
    QVERIFY(event_tracking::Instance() == nullptr);
    PropertySet properties;
    properties.SetString("cid", "");
    // Without a client these calls must be harmless: registering and tracking do nothing, and the
    // flush reports failure.
    event_tracking::RegisterCommonProperties(properties);
    event_tracking::Track("A_setup_open", PropertySet());
    QVERIFY(!event_tracking::Flush());
    // Leaves time for a request that might be sent in the background to arrive; checking at once
    // could miss it.
    QTest::qWait(200);
    QVERIFY(collector.bodies().isEmpty());

    // The process-wide client comes with the first good id and stays the same afterwards.
    QVERIFY(event_tracking::Initialise(std::string(), url, "c0ffee", false, 200));
    Client *first = event_tracking::Instance();
    // A second call reports success but changes nothing. Its empty URL is ignored as well, since
    // the flush below still reaches the collector.
    QVERIFY(event_tracking::Initialise(std::string(), std::string(), "other", false, 200));
    QCOMPARE(event_tracking::Instance(), first);
    event_tracking::Track("A_setup_open", PropertySet());
    QVERIFY(event_tracking::Flush());
    // One event, not two: what was tracked before the client existed was dropped, not saved up for
    // it.
    QCOMPARE(collector.eventsOf(QStringLiteral("tracking")).size(), 1);
}

// The process-wide client's flushes run on the tracking client's own thread: the caller goes on
// while a service that does not answer takes its whole limit, the failed batch goes back to the
// queue as before, and the next flush delivers everything in the order it was tracked.
void TestEventTracking::backgroundFlushLeavesTheCallerAtOnce()
{
    CollectorProcess collector;
    QVERIFY(collector.start());
    // The collector holds its answer for 20 seconds, longer than the client's own limit for a
    // send, so the first flush is sure to fail and to be running still when the caller checks.
    collector.control({{QStringLiteral("tracking_delay"), 20.0}});
    const std::unique_ptr<Client> client = makeClient(collector.baseUrl() + "/sa?project=production");
    client->Track("A_first", PropertySet());
    // The client is passed by reference and used on another thread, so it must outlive the flush.
    // The queue is read only after the wait below for the same reason: before it, the batch may be
    // out of the queue.
    event_tracking::FlushInBackground(*client);
    // Tracked after the request: it waits for the next flush, as after a flush on this thread.
    client->Track("A_later", PropertySet());
    // Still sending when the call has returned: a send to this service cannot end before its limit.
    QVERIFY(!event_tracking::WaitForBackgroundFlushes(std::chrono::milliseconds(0)));
    // A true result means that the flush has ended, not that it succeeded; whether the batch was
    // sent shows in the queue.
    QVERIFY(event_tracking::WaitForBackgroundFlushes(std::chrono::seconds(20)));
    // The failed batch is back in front of the later record.
    const std::vector<std::string> queued = client->QueuedRecords();
    // Nothing is lost when a batch fails while new records come in: one record was taken out and
    // put back, the other was added meanwhile.
    QCOMPARE(queued.size(), std::size_t(2));
    QCOMPARE(parse(queued.at(0)).value(QStringLiteral("event")).toString(), QStringLiteral("A_first"));
    QCOMPARE(parse(queued.at(1)).value(QStringLiteral("event")).toString(), QStringLiteral("A_later"));

    collector.control({{QStringLiteral("tracking_delay"), 0.0}});
    // Now three records are queued, two from the failed round and this one, and a single
    // background flush has to send them all.
    client->Track("A_second", PropertySet());
    event_tracking::FlushInBackground(*client);
    QVERIFY(event_tracking::WaitForBackgroundFlushes(std::chrono::seconds(20)));
    QVERIFY(client->QueuedRecords().empty());
    QStringList delivered;
    // (The collector would store the delayed batch only after its 20 s.)
    for (const QJsonObject &event : collector.waitForEvents(QStringLiteral("tracking"), 3))
        delivered.append(event.value(QStringLiteral("record")).toObject().value(QStringLiteral("event")).toString());
    // Three names in tracking order. The repeated A_first does not appear twice, because the
    // collector has not yet stored the batch it was holding back.
    QCOMPARE(delivered, (QStringList{QStringLiteral("A_first"), QStringLiteral("A_later"), QStringLiteral("A_second")}));
}

// A plain QCoreApplication is enough: QTcpServer, QProcess and qWait need an application object
// and its event loop but no display.
QTEST_GUILESS_MAIN(TestEventTracking)
#include "test_event_tracking.moc"
