/*
 * Pins down the JSON layer from both sides: what JsonWriter emits or refuses, and what Document
 * and ObjectReader accept when reading it back. Several tests write a text, parse it and compare
 * the values, while others feed handmade texts to the parser. Parsing is exercised both from a
 * constant text and in place, where the buffer belongs to the caller and must be writable.
 * Refusals are expected as JsonEncodeError when writing and JsonDecodeError when reading.
 */
#include "platform/Json.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>

namespace ulv::json {
namespace {

// The number is wrapped in an array, so callers read it back as root()[0].
std::string writeNumber(double value)
{
    JsonWriter out(Layout::compact);
    out.startArray();
    out.number(value);
    out.endArray();
    return out.take();
}

TEST(Json, DoublesSurviveWriteAndReadBitForBit)
{
    // Edges of the format: both zeros, the smallest subnormal, the two finite extremes, and an
    // integer above 2^53, where not every integer has a double of its own.
    std::vector<double> values = {0.0,
                                  -0.0,
                                  1.0,
                                  0.1 + 0.2,
                                  5e-324,
                                  std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::lowest(),
                                  -63114076800.0,
                                  700000000.123456789,
                                  1e21,
                                  123456789012345678.0};
    // The fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(42);
    for (int i = 0; i < 2000; ++i) {
        double d = 0;
        const std::uint64_t bits = random();
        // Filling the raw bits reaches the whole range of exponents, which drawing from a numeric
        // interval would hardly do. About one pattern in 2048 is an infinity or a NaN and is
        // dropped, since the writer refuses those.
        std::memcpy(&d, &bits, sizeof d);
        if (std::isfinite(d)) {
            values.push_back(d);
        }
    }
    for (double value : values) {
        const auto text = writeNumber(value);
        const auto doc = Document::parse(text);
        const double back = doc.root()[0].GetDouble();
        // Comparing bytes tells -0.0 from 0.0, which == would call equal. A writer that put out
        // "-0" would fail here, because that text reads back as the integer 0.
        EXPECT_EQ(std::memcmp(&back, &value, sizeof value), 0) << text;
    }
}

TEST(Json, NumbersAreReadExactlyFromTheirText)
{
    struct Case
    {
        std::string text;
        double value;
    };
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds, so it must
    // become a double. In the last case the 1 is the 400th decimal, so the value is 1e-400 times
    // 1e100, or 1e-300: neither the zeros nor the exponent may be judged alone.
    const Case cases[] = {
        {"0.1", 0.1},
        {"-0.0", -0.0},
        {"2.2250738585072011e-308", 2.2250738585072011e-308},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"18446744073709551616", 18446744073709551616.0},
        {"-1e-400", -0.0},
        // Found by fuzzing: a long mantissa with a large negative exponent read outside RapidJSON's
        // table of powers of ten.
        {"2222222222222000000000000009022613021272630156.222222222228222222222222022222215E-000400", 0.0},
        {"0." + std::string(399, '0') + "1e100", 1e-300},
    };
    for (const auto& c : cases) {
        for (bool inSitu : {false, true}) {
            // Built anew for each pass, because parsing in place may write into the buffer. It
            // also has to stay alive as long as the document that was parsed in it.
            std::string text = "[" + c.text + "]";
            const auto doc = inSitu ? Document::parseInSitu(text) : Document::parse(text);
            ASSERT_TRUE(doc.root()[0].IsDouble()) << c.text;
            const double back = doc.root()[0].GetDouble();
            EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << c.text << " read as " << back;
        }
    }
    // The two ends of the 64-bit integer ranges stay integers, without passing through a double.
    // "-0" has no fraction or exponent, so it is the integer 0, unlike "-0.0" above.
    const auto integers = Document::parse("[-9223372036854775808, 18446744073709551615, -0, 7]");
    EXPECT_EQ(integers.root()[0].GetInt64(), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(integers.root()[1].GetUint64(), std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(integers.root()[2].IsInt() && integers.root()[2].GetInt() == 0);
    EXPECT_TRUE(integers.root()[3].IsInt() && integers.root()[3].GetInt() == 7);
    // The third text equals 1.7976931348623159e308, just past the largest double, although its
    // mantissa and exponent are harmless when taken separately.
    for (const char* tooBig : {"[1e400]", "[-2e308]", "[17976931348623159.0e292]"}) {
        try {
            (void)Document::parse(tooBig);
            ADD_FAILURE() << tooBig;
        } catch (const JsonDecodeError& e) {
            EXPECT_NE(std::string(e.what()).find("too big"), std::string::npos) << e.what();
        }
    }
}

TEST(Json, NonFiniteNumbersAndInvalidTextAreRefused)
{
    JsonWriter out(Layout::compact);
    out.startArray();
    EXPECT_THROW(out.number(std::numeric_limits<double>::infinity()), JsonEncodeError);
    EXPECT_THROW(out.number(std::numeric_limits<double>::quiet_NaN()), JsonEncodeError);
    EXPECT_THROW(out.string("\xff"), JsonEncodeError);
    EXPECT_THROW(out.string("\xed\xa0\x80"), JsonEncodeError) << "an encoded surrogate is not UTF-8";
    out.endArray();
    // The refused values leave no trace: neither a partial element nor a comma, and the array can
    // still be closed.
    EXPECT_EQ(out.take(), "[]");
}

TEST(Json, StringsAreEscapedAndReadBack)
{
    const std::string text = std::string("comillas \" barra \\ control \x01\x1f tab\t línea\n ñ 😀 /");
    JsonWriter out(Layout::pretty);
    out.startObject();
    out.member("a", text);
    out.member("b", std::vector<std::string>{});
    out.endObject();
    const auto written = out.take();
    // A raw control character is not allowed inside a JSON string, so it must have been written as
    // an escape.
    EXPECT_EQ(written.find('\x01'), std::string::npos);
    const auto doc = Document::parse(written);
    ObjectReader r(doc.root(), "t");
    EXPECT_EQ(r.string("a"), text);
    EXPECT_TRUE(r.stringArray("b").empty());
    // The first value is cut out of the output itself, between the first ": " and the first ",\n",
    // so this checks only the layout: two spaces of indent, an empty array as "[]" and no newline
    // at the end. That the value is right is checked by reading it back above.
    EXPECT_EQ(written,
              "{\n  \"a\": " +
                  written.substr(written.find(": ") + 2, written.find(",\n") - written.find(": ") - 2) +
                  ",\n  \"b\": []\n}");
}

TEST(Json, WriterRefusesUnbalancedDocuments)
{
    // While an object is open, a value needs a key first, only endObject can close it, and the
    // text cannot be viewed.
    JsonWriter out(Layout::compact);
    out.startObject();
    EXPECT_THROW(out.string("value without key"), JsonEncodeError);
    EXPECT_THROW(out.endArray(), JsonEncodeError);
    EXPECT_THROW((void)out.view(), JsonEncodeError);
}

TEST(Json, ReaderIsStrictButIgnoresUnknownKeysAndOrder)
{
    const auto doc = Document::parse(
        R"({"z": 1, "unknown": [1, 2], "n": null, "s": "x", "i": 3.0, "f": 2.5, "b": true,
            "u": "0a1b2c3d-4e5f-4a6b-8c7d-8e9fa0b1c2d3", "list": ["a", 1]})");
    ObjectReader r(doc.root(), "Record");
    // Asked in an order unlike the file's, and twice, to exercise the lookup hint.
    EXPECT_EQ(r.string("s"), "x");
    EXPECT_EQ(r.integer("z"), 1);
    // The file says 3.0: a number with a fraction part of zero counts as an integer.
    EXPECT_EQ(r.integer("i"), 3);
    EXPECT_EQ(r.integer("z"), 1);
    EXPECT_EQ(r.number("f"), 2.5);
    EXPECT_TRUE(r.boolean("b"));
    EXPECT_EQ(r.uuid("u").toString(), "0A1B2C3D-4E5F-4A6B-8C7D-8E9FA0B1C2D3");
    // An optional key gives the same empty result whether it is null or absent.
    EXPECT_FALSE(r.optString("n"));
    EXPECT_FALSE(r.optString("missing"));
    EXPECT_THROW((void)r.string("n"), JsonDecodeError);       // null for a required key
    EXPECT_THROW((void)r.string("missing"), JsonDecodeError); // missing required key
    EXPECT_THROW((void)r.integer("f"), JsonDecodeError);      // 2.5 is no integer
    EXPECT_THROW((void)r.string("z"), JsonDecodeError);       // wrong type
    EXPECT_THROW((void)r.optBoolean("s"), JsonDecodeError);   // present optional of wrong type
    // One element of another type, here the 1 after "a", refuses the whole array.
    EXPECT_THROW((void)r.stringArray("list"), JsonDecodeError);
    EXPECT_THROW(ObjectReader(doc.root()["list"], "List"), JsonDecodeError);
}

TEST(Json, ParseErrorsAreReported)
{
    for (const char* text : {"", "{", "{\"a\":1} trailing", "{\"a\":01}", "[1,]"}) {
        EXPECT_THROW((void)Document::parse(text), JsonDecodeError) << text;
    }
    // Nine bytes: the seven of a complete object, a zero and a stray brace. A parser that took the
    // zero for the end of the text would accept it.
    std::string withNul("{\"a\":1}\0{", 9);
    EXPECT_THROW((void)Document::parseInSitu(withNul), JsonDecodeError);
    // A multi-byte sequence cut short by the end of the text (found by fuzzing; an overread under ASan).
    for (std::string cut : {"\"JJJJ\xe3", "[\"\xf0\x9f", "\"\xc3"}) {
        EXPECT_THROW((void)Document::parseInSitu(cut), JsonDecodeError);
        LargeBuffer buffer;
        // With no zero in the text, find() gives npos and substr() takes all of it. The same bytes
        // then go through the LargeBuffer overload.
        buffer.append(cut.substr(0, cut.find('\0')));
        EXPECT_THROW((void)Document::parseInSitu(buffer), JsonDecodeError);
    }
}

// The reader recurses once per level: without a limit a file of 100,000 "[" overflows the stack (in
// place, a few hundred thousand).
TEST(Json, NestingDeeperThanTheLimitIsADecodingError)
{
    // An empty close leaves the levels open, which gives texts that end in the middle of the
    // nesting.
    const auto nested = [](std::size_t depth, const std::string& open, const std::string& inner,
                           const std::string& close) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i) {
            text += open;
        }
        text += inner;
        for (std::size_t i = 0; i < depth; ++i) {
            text += close;
        }
        return text;
    };
    // The limit itself is still accepted, for arrays and objects alike, and the scalar inside adds
    // no level.
    EXPECT_NO_THROW((void)Document::parse(nested(kMaxNestingDepth, "[", "", "]")));
    EXPECT_NO_THROW((void)Document::parse(nested(kMaxNestingDepth, "{\"a\":", "1", "}")));
    // An empty object inside kMaxNestingDepth arrays is one level too many, so both kinds of
    // container share one count. The two unclosed texts must fail for their depth, not for their
    // missing ends, which the check of the message tells apart.
    for (const std::string& text :
         {nested(kMaxNestingDepth + 1, "[", "", "]"), nested(kMaxNestingDepth, "[", "{}", "]"),
          std::string(1000000, '['), nested(1000000, "{\"a\":", "", "")}) {
        try {
            (void)Document::parse(text);
            ADD_FAILURE() << text.size();
        } catch (const JsonDecodeError& error) {
            EXPECT_NE(std::string(error.what()).find("niveles"), std::string::npos) << error.what();
        }
        std::string inPlace = text;
        EXPECT_THROW((void)Document::parseInSitu(inPlace), JsonDecodeError);
    }
}

} // namespace
} // namespace ulv::json
