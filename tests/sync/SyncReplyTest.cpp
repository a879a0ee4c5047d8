/*
 * Tests TSyncReply, which reads a receive's JSON reply into lines of member values and a list of
 * deleted ids. Each test builds one reader for the four members id, last_changed, name and qty and
 * feeds it several replies in turn, so every case also checks that nothing from the previous Read
 * survives. Lines flattens the reader's result into optional strings per member, and ErrorOf turns
 * a thrown exception into its message, so expected failures and successes compare as plain
 * strings.
 */
#include "engine/SyncReply.h"
#include "support/PelmoraTest.h"

#include <optional>

namespace {

using Texts = std::vector<std::optional<std::string>>;

// One reply text with the lines and deleted ids it must read as; an absent or null member of a
// line appears as an empty optional.
struct ReplyCase {
    const char* name;
    const char* reply;
    std::vector<Texts> lines;  // per line: id, last_changed, name, qty
    std::vector<std::string> deleted;
};

// Copies each line's four values in the member order given to the constructor, turning each
// string_view into an owned string so the comparison does not rest on the reader's own storage.
std::vector<Texts> Lines(const TSyncReply& r)
{
    std::vector<Texts> out;
    for (size_t line = 0; line < r.LineCount(); ++line) {
        Texts texts;
        // The bound 4 matches the four member names every test passes to the constructor.
        for (size_t m = 0; m < 4; ++m) {
            const std::optional<std::string_view> v = r.Value(line, m);
            texts.push_back(v ? std::optional<std::string>(std::string(*v)) : std::nullopt);
        }
        out.push_back(texts);
    }
    return out;
}

// Returns the exception's message, or an empty string when Read succeeded, so a test can go on
// using the same reader after a failure.
std::string ErrorOf(TSyncReply& r, const char* reply)
{
    try {
        r.Read(reply);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

}  // namespace

// Members come out as the JSON tree's texts whether the reply is read in one pass or through
// the tree (nested values, repeated arrays), and the buffers kept between replies hold nothing
// of the one before.
TEST(SyncReplyTest, MembersReadAsTheirJsonTexts)
{
    const auto none = std::nullopt;
    // Strings lose their quotes and escapes, literals keep their text and nested values keep their
    // compact JSON, while numbers are rewritten by the reader: 1.50 gives "1.5", 1E2 gives "100.0"
    // and -0 gives "0". In Deleted an "id":null gives "null", but an entry without id, or a plain
    // value, gives nothing.
    const std::vector<ReplyCase> cases = {
        {"usual",
         R"({"columns":[],"Lines":[{"id":"1","last_changed":"2024-01-01","name":"a \"b\"","qty":"2"}],"Deleted":[]})",
         {{"1", "2024-01-01", "a \"b\"", "2"}}, {}},
        {"numbers, Booleans, null and absent members",
         R"({"Lines":[{"id":7,"last_changed":null,"name":true,"qty":1.50},{"id":-3,"qty":18446744073709551615}],"Deleted":[{"id":5},{"id":null},{"x":1}]})",
         {{"7", none, "true", "1.5"}, {"-3", none, none, "18446744073709551615"}}, {"5", "null"}},
        {"a plain value among the deletions is skipped", R"({"Lines":[],"Deleted":[3,{"id":"4"}]})", {}, {"4"}},
        {"a repeated member keeps the last value",
         R"({"Lines":[{"id":"1","name":"x","name":null,"qty":"1","qty":"2"}],"Deleted":[{"id":"4","id":"6"}]})",
         {{"1", none, none, "2"}}, {"6"}},
        {"other members are skipped, whatever they hold",
         R"({"error":"","columns":[{"a":[1,{"b":2}]}],"more":3,"Lines":[{"id":"1","other":[1,2],"name":"n"}],"Deleted":[]})",
         {{"1", none, "n", none}}, {}},
        {"a nested value reads as its JSON text",
         R"({"Lines":[{"id":"1","name":{"a":[1,2]}}],"Deleted":[]})", {{"1", none, R"({"a":[1,2]})", none}}, {}},
        {"plain texts, whole numbers and literals",
         " {\"columns\" : [ ], \"error\":\"\", \"Lines\":[ {\"id\":12, \"last_changed\":null,\"name\":false,\"qty\":-40},"
         "{\"id\":\"2\",\"name\":\"Grüße\",\"qty\":0,\"qty\":true}\n],\"Deleted\":[{\"id\":7},{},{\"x\":1,\"id\":\"8\"}]}\r\n",
         {{"12", none, "false", "-40"}, {"2", none, "Grüße", "true"}}, {"7", "8"}},
        {"numbers the reader writes in its own way",
         R"({"Lines":[{"id":"1","last_changed":-0,"name":1.0,"qty":1E2},{"id":1234567890123456789,"qty":-9}],"Deleted":[]})",
         {{"1", "0", "1.0", "100.0"}, {"1234567890123456789", none, none, "-9"}}, {}},
        {"UTF-8 texts and escapes",
         R"({"Lines":[{"id":"1","name":"Grüße \u00e9 \ud83d\ude00","qty":"€"}],"Deleted":[{"id":"ä"}]})",
         {{"1", none, "Grüße é 😀", "€"}}, {"ä"}},
        {"bytes that are no UTF-8 read as replacement characters",
         "{\"Lines\":[{\"id\":\"1\",\"name\":\"a\xFF b\"}],\"Deleted\":[]}", {{"1", none, "a\uFFFD b", none}}, {}},
        {"a repeated array replaces the first",
         R"({"Lines":[{"id":"1"}],"Deleted":[],"Lines":[{"id":"2"}]})", {{"2", none, none, none}}, {}},
    };
    // One reader serves every case, so each Read must drop the lines and deletions of the case
    // before it.
    TSyncReply reply({"id", "last_changed", "name", "qty"});
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        reply.Read(c.reply);
        EXPECT_EQ(Lines(reply), c.lines);
        EXPECT_EQ(reply.Deleted(), c.deleted);
    }
}

TEST(SyncReplyTest, ErrorsOfTheReceive)
{
    TSyncReply reply({"id", "last_changed", "name", "qty"});
    // An "error" member makes Read throw with that member's text as the message.
    EXPECT_EQ(ErrorOf(reply, R"({"error":"Table unknown"})"), "Table unknown");
    // Both arrays are required, and an object under "Lines" fails the same way as a missing array.
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":[]})"), "The reply has no \"Lines\" and \"Deleted\" arrays.");
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":{},"Deleted":[]})"), "The reply has no \"Lines\" and \"Deleted\" arrays.");
    // Lines are checked in order: here the first line is valid, so the plain 2 is reported as not
    // being an object.
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":[{"id":"1"},2],"Deleted":[]})"), "A line of the reply is not a JSON object.");
    // A null id counts as no id.
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":[{"id":"1"},{"id":null}],"Deleted":[]})"),
              "A line of the reply has no \"id\".");
    // The first line lacks an id, so that is reported before the second line's wrong type is
    // reached.
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":[{"name":"1"},2],"Deleted":[]})"), "A line of the reply has no \"id\".");
    // Only the message's prefix is checked; the cases are a non-object root, an unclosed object,
    // text after the object, trailing commas and a number with a leading zero.
    EXPECT_EQ(ErrorOf(reply, "[1]").rfind("The reply is not a JSON object", 0), 0u);
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":[{"id":"1"}],"Deleted":[])").rfind("The reply is not a JSON object", 0), 0u);
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":[],"Deleted":[]} x)").rfind("The reply is not a JSON object", 0), 0u);
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":[{"id":"1",}],"Deleted":[]})").rfind("The reply is not a JSON object", 0), 0u);
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":[{"id":01}],"Deleted":[]})").rfind("The reply is not a JSON object", 0), 0u);
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":[{"id":"1"}],"Deleted":[],})").rfind("The reply is not a JSON object", 0), 0u);
    // A good reply after a failed one.
    EXPECT_EQ(ErrorOf(reply, R"({"Lines":[{"id":"9"}],"Deleted":[{"id":"8"}]})"), "");
    // After the run of failed reads, a good reply on the same reader yields only its own line and
    // deletion.
    EXPECT_EQ(Lines(reply), (std::vector<Texts>{{"9", std::nullopt, std::nullopt, std::nullopt}}));
    EXPECT_EQ(reply.Deleted(), std::vector<std::string>{"8"});
}

// Many lines, read in place from the reply's bytes or copied out of escapes: every line keeps
// its own values however much the reader had to keep.
TEST(SyncReplyTest, EveryLineOfALongReplyKeepsItsValues)
{
    TSyncReply reply({"id", "last_changed", "name", "qty"});
    // Two passes over the same reader: plain names, and names ending in an escaped quote, which
    // give each name a trailing quote character in the expected values.
    for (const std::string escape : {"", "\\\""}) {
        SCOPED_TRACE(escape.empty() ? "plain" : "escaped");
        std::string text = R"({"Lines":[)";
        std::vector<Texts> expected;
        for (int i = 1; i <= 300; ++i) {
            const std::string id = std::to_string(i), name = "Article " + id + " with a longer description";
            // Every name is distinct and each qty is a bare number equal to the id, so a value
            // taken from another line or left from an earlier buffer shows up as a mismatch.
            text += std::string(i > 1 ? "," : "") + R"({"id":")" + id + R"(","name":")" + name + escape + R"(","qty":)" + id + "}";
            expected.push_back({id, std::nullopt, name + (escape.empty() ? "" : "\""), id});
        }
        text += R"(],"Deleted":[]})";
        reply.Read(text);
        EXPECT_EQ(Lines(reply), expected);
    }
}
