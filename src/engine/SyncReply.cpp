#include "engine/SyncReply.h"

#include "library/PelmoraUtilsHttp.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

using nlohmann::ordered_json;

// Walks a reply of the usual shape: {"Lines": [{scalars}...], "Deleted": [{"id": scalar}...], ...}.
// Members other than the two arrays are skipped whatever they hold; anything else unusual stops
// the walk and asks for the tree.
class TSyncReplySax {
public:
    using number_integer_t = ordered_json::number_integer_t;
    using number_unsigned_t = ordered_json::number_unsigned_t;
    using number_float_t = ordered_json::number_float_t;
    using string_t = ordered_json::string_t;
    using binary_t = ordered_json::binary_t;

    explicit TSyncReplySax(TSyncReply& reply) : R(reply) {}

    bool NeedsTree = false;
    bool SawLines = false;
    bool SawDeleted = false;

    bool null() { return Scalar(nullptr, 0); }
    bool boolean(bool v) { return Scalar(v ? "true" : "false", v ? 4 : 5); }
    bool number_integer(number_integer_t v) { return Number(std::to_string(v)); }
    bool number_unsigned(number_unsigned_t v) { return Number(std::to_string(v)); }
    bool number_float(number_float_t v, const string_t&) { return Number(ordered_json(v).dump()); }
    bool string(string_t& v) { return Scalar(v.data(), v.size()); }
    bool binary(binary_t&) { return Unusual(); }

    bool start_object(std::size_t)
    {
        ++Depth;
        if (Depth > MaxJsonDepth) return Unusual();  // the tree refuses it
        if (Depth == 1) return true;
        if (Skip()) return true;
        if (Depth == 3) {
            if (Array == TArray::Lines) R.StartLine();
            DeletedHasId = false;
            Member.clear();
            return true;
        }
        return Unusual();
    }
    bool end_object()
    {
        --Depth;
        if (SkipFrom > Depth) SkipFrom = 0;
        return true;
    }
    bool start_array(std::size_t)
    {
        ++Depth;
        if (Depth == 1 || Depth > MaxJsonDepth) return Unusual();
        if (Skip()) return true;
        if (Depth == 2) {
            Array = Key == "Lines" ? TArray::Lines : TArray::Deleted;
            (Array == TArray::Lines ? SawLines : SawDeleted) = true;
            return true;
        }
        return Unusual();
    }
    bool end_array()
    {
        --Depth;
        if (Depth == 1) Array = TArray::None;
        if (SkipFrom > Depth) SkipFrom = 0;
        return true;
    }
    bool key(string_t& k)
    {
        if (Skip()) return true;
        if (Depth == 1) {
            Key = k;
            // A second array of a name replaces the first, as in the tree: leave that to it.
            if ((k == "Lines" && SawLines) || (k == "Deleted" && SawDeleted)) return Unusual();
            SkipFrom = k == "Lines" || k == "Deleted" ? 0 : 2;
            return true;
        }
        Member = k;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return Unusual(); }

private:
    enum class TArray { None, Lines, Deleted };

    bool Skip() const { return SkipFrom != 0 && Depth >= SkipFrom; }
    bool Unusual()
    {
        NeedsTree = true;
        return false;
    }
    bool Number(const std::string& text) { return Scalar(text.data(), text.size()); }
    bool Scalar(const char* text, size_t size)
    {
        if (Depth <= 0) return Unusual();  // the reply is no object
        if (Depth == 1) {
            // A plain value of a top-level member: an "error" text or a wrong "Lines".
            return Key != "Lines" && Key != "Deleted" ? true : Unusual();
        }
        if (Skip()) return true;
        if (Depth == 2) return Unusual();  // an array item that is no object
        if (Array == TArray::Deleted) {
            if (Member == "id") {
                // A second "id" in one object replaces the first, as in the tree.
                if (!DeletedHasId && R.FDeletedCount == R.FDeleted.size()) R.FDeleted.emplace_back();
                if (!DeletedHasId) ++R.FDeletedCount;
                DeletedHasId = true;
                R.FDeleted[R.FDeletedCount - 1].assign(text ? text : "null", text ? size : 4);
            }
            return true;
        }
        auto it = R.FColumns.find(Member);
        if (it == R.FColumns.end()) return true;
        for (size_t column : it->second) {
            if (text) R.SetStored(column, std::string_view(text, size));
            else R.FTexts[(R.FLines - 1) * R.FMemberCount + column] = {};
        }
        return true;
    }

    TSyncReply& R;
    int Depth = 0;
    int SkipFrom = 0;  // values at this depth and deeper are skipped
    TArray Array = TArray::None;
    std::string Key;
    std::string Member;
    bool DeletedHasId = false;
};

// Reads the plainest replies without the JSON library's lexer, which costs more than the rest
// of the reading: an object whose members are texts without escapes, whole numbers, literals or
// empty arrays, with "Lines" and "Deleted" arrays of flat objects of such values. It gives up
// (false) on anything else, and the reply is read again by the event reader; where it reads a
// reply it gives the reader's texts.
class TPlainReplyScan {
public:
    TPlainReplyScan(TSyncReply& reply, QByteArrayView text) : R(reply), P(text.begin()), End(text.end()) {}

    bool Run()
    {
        bool sawLines = false, sawDeleted = false;
        if (!Take('{')) return false;
        if (Take('}')) return false;  // no arrays
        do {
            std::string_view key;
            if (!String(key) || !Take(':')) return false;
            if (key == "Lines" || key == "Deleted") {
                bool& seen = key == "Lines" ? sawLines : sawDeleted;
                if (seen || !Objects(key == "Lines")) return false;
                seen = true;
            } else if (!Skipped()) {
                return false;
            }
        } while (Take(','));
        if (!Take('}')) return false;
        Space();
        return P == End && sawLines && sawDeleted;
    }

private:
    void Space()
    {
        while (P != End && (*P == ' ' || *P == '\n' || *P == '\r' || *P == '\t')) ++P;
    }
    bool Take(char c)
    {
        Space();
        if (P == End || *P != c) return false;
        ++P;
        return true;
    }

    // A text without escapes or control characters, in well-formed UTF-8.
    bool String(std::string_view& out)
    {
        if (!Take('"')) return false;
        const char* start = P;
        bool ascii = true;
        for (;; ++P) {
            if (P == End) return false;
            const auto c = static_cast<unsigned char>(*P);
            if (c == '"') break;
            if (c == '\\' || c < 0x20) return false;
            ascii = ascii && c < 0x80;
        }
        out = std::string_view(start, size_t(P - start));
        ++P;
        return ascii || WellFormed(out);
    }

    // The byte sequences of the Unicode standard's table of well-formed UTF-8.
    static bool WellFormed(std::string_view s)
    {
        const auto* b = reinterpret_cast<const unsigned char*>(s.data());
        const auto* e = b + s.size();
        while (b != e) {
            const unsigned c = *b++;
            if (c < 0x80) continue;
            int more;
            unsigned lo = 0x80, hi = 0xBF;
            if (c >= 0xC2 && c <= 0xDF) more = 1;
            else if (c >= 0xE0 && c <= 0xEF) {
                more = 2;
                if (c == 0xE0) lo = 0xA0;
                if (c == 0xED) hi = 0x9F;
            } else if (c >= 0xF0 && c <= 0xF4) {
                more = 3;
                if (c == 0xF0) lo = 0x90;
                if (c == 0xF4) hi = 0x8F;
            } else {
                return false;
            }
            for (int i = 0; i < more; ++i, lo = 0x80, hi = 0xBF) {
                if (b == e || *b < lo || *b > hi) return false;
                ++b;
            }
        }
        return true;
    }

    // A scalar's text as the event reader gives it; null for JSON null.
    bool Scalar(std::string_view& out, bool& isNull)
    {
        Space();
        if (P == End) return false;
        isNull = false;
        if (*P == '"') return String(out);
        for (const std::string_view literal : {std::string_view("true"), std::string_view("false"),
                                               std::string_view("null")}) {
            if (std::string_view(P, size_t(End - P)).substr(0, literal.size()) == literal) {
                out = std::string_view(P, literal.size());
                P += literal.size();
                isNull = literal == "null";
                return Delimited();
            }
        }
        // A whole number written as the reader writes it back: no "-0", no leading zeros.
        const char* start = P;
        if (*P == '-') ++P;
        const char* digits = P;
        while (P != End && *P >= '0' && *P <= '9') ++P;
        const size_t count = size_t(P - digits);
        if (count == 0 || count > 18 || (*digits == '0' && (count > 1 || start != digits))) return false;
        out = std::string_view(start, size_t(P - start));
        return Delimited();
    }
    bool Delimited() const
    {
        return P != End && (*P == ',' || *P == '}' || *P == ']' || *P == ' ' || *P == '\n' || *P == '\r' || *P == '\t');
    }

    // The value of a member other than the arrays: a scalar or an empty array.
    bool Skipped()
    {
        Space();
        if (P != End && *P == '[') {
            ++P;
            return Take(']');
        }
        std::string_view text;
        bool isNull;
        return Scalar(text, isNull);
    }

    bool Objects(bool lines)
    {
        if (!Take('[')) return false;
        if (Take(']')) return true;
        do {
            if (!Take('{')) return false;
            if (lines) R.StartLine();
            bool hasId = false;
            if (!Take('}')) {
                do {
                    std::string_view key, text;
                    bool isNull;
                    if (!String(key) || !Take(':') || !Scalar(text, isNull)) return false;
                    if (lines) {
                        for (size_t m = 0; m < R.FMemberCount; ++m) {
                            if (R.FMembers[m] != key) continue;
                            if (!isNull) R.SetInReply(m, text);
                            else R.FTexts[(R.FLines - 1) * R.FMemberCount + m] = {};
                        }
                    } else if (key == "id") {
                        if (!hasId && R.FDeletedCount == R.FDeleted.size()) R.FDeleted.emplace_back();
                        if (!hasId) ++R.FDeletedCount;
                        hasId = true;
                        R.FDeleted[R.FDeletedCount - 1].assign(text);
                    }
                } while (Take(','));
                if (!Take('}')) return false;
            }
        } while (Take(','));
        return Take(']');
    }

    TSyncReply& R;
    const char* P;
    const char* End;
};

TSyncReply::TSyncReply(const std::vector<std::string>& members) : FMemberCount(members.size()), FMembers(members)
{
    for (size_t i = 0; i < members.size(); ++i) FColumns[members[i]].push_back(i);
}

void TSyncReply::StartLine()
{
    ++FLines;
    const size_t size = FLines * FMemberCount;
    if (FTexts.size() < size) FTexts.resize(size);
    std::fill(FTexts.begin() + std::ptrdiff_t(size - FMemberCount), FTexts.begin() + std::ptrdiff_t(size), TText{});
}

void TSyncReply::SetInReply(size_t member, std::string_view text)
{
    FTexts[(FLines - 1) * FMemberCount + member] = {uint64_t(text.data() - FReply.data()), TText::InReply,
                                                    text.size()};
}

void TSyncReply::SetStored(size_t member, std::string_view text)
{
    FTexts[(FLines - 1) * FMemberCount + member] = {FStore.size(), TText::Stored, text.size()};
    FStore.append(text);
}

long long TSyncReply::HighestId() const
{
    long long highest = 0;
    for (size_t line = 0; line < FLines; ++line) {
        const std::optional<std::string_view> id = Value(line, 0);
        if (!id) continue;
        long long n = 0;
        const auto [end, error] = std::from_chars(id->data(), id->data() + id->size(), n);
        if (error == std::errc() && end == id->data() + id->size()) highest = std::max(highest, n);
    }
    return highest;
}

void TSyncReply::Reset()
{
    FLines = 0;
    FDeletedCount = 0;
    FStore.clear();
}

void TSyncReply::Read(QByteArrayView reply)
{
    // Read from the bytes as received; bytes that are no UTF-8 stop the readers, and the tree
    // then reads them decoded as every other reply is.
    FReply = reply;
    Reset();
    if (!TPlainReplyScan(*this, reply).Run()) {
        Reset();
        // The texts copied out are about as long as the reply at most: room for them at once, so
        // a large reply's texts are not copied again as the store grows.
        FStore.reserve(size_t(reply.size()));
        TSyncReplySax sax(*this);
        const bool ok = ordered_json::sax_parse(reply.begin(), reply.end(), &sax);
        if (!ok || sax.NeedsTree || !sax.SawLines || !sax.SawDeleted) {
            Reset();
            FromTree(ParseJsonObject(reply));
        }
    }
    FDeleted.resize(FDeletedCount);
    Check();
}

void TSyncReply::FromTree(const ordered_json& reply)
{
    auto lines = reply.find("Lines");
    auto deleted = reply.find("Deleted");
    if (lines == reply.end() || !lines->is_array() || deleted == reply.end() || !deleted->is_array()) {
        auto error = reply.find("error");
        if (error != reply.end() && !JsonValueText(*error).isEmpty())
            throw std::runtime_error(JsonValueText(*error).toStdString());
        throw std::runtime_error("The reply has no \"Lines\" and \"Deleted\" arrays.");
    }
    for (const ordered_json& line : *lines) {
        if (!line.is_object()) {
            Check();  // an earlier line without an id is the first fault
            throw std::runtime_error("A line of the reply is not a JSON object.");
        }
        StartLine();
        for (size_t m = 0; m < FMemberCount; ++m) {
            auto it = line.find(FMembers[m]);
            if (it == line.end() || it->is_null()) continue;
            SetStored(m, JsonValueText(*it).toStdString());
        }
    }
    for (const ordered_json& d : *deleted) {
        if (!d.is_object() || !d.contains("id")) continue;
        if (FDeletedCount == FDeleted.size()) FDeleted.emplace_back();
        FDeleted[FDeletedCount++] = JsonValueText(d["id"]).toStdString();
    }
}

void TSyncReply::Check() const
{
    for (size_t line = 0; line < FLines; ++line)
        if (!Value(line, 0)) throw std::runtime_error("A line of the reply has no \"id\".");
}
