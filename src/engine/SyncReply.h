#pragma once

// A "SyncFromServer" reply read for the receive step: the texts of the wanted members of every
// line and the ids of the deleted rows. A usual reply is read in one pass without building a
// JSON tree, into buffers kept from batch to batch: the plainest (flat lines of texts without
// escapes, whole numbers, literals) by a scanner of its own, whose texts are left where they
// stand in the reply, the rest by the JSON library's event reader; anything unusual (nested
// values, a reply without its arrays) is read through the JSON tree, with the same results and
// errors.

#include <QByteArrayView>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class TSyncReply {
public:
    // The members each line is read for, in binding order; the first one is the line's id.
    explicit TSyncReply(const std::vector<std::string>& members);

    // Reads a reply's UTF-8 bytes, which must stay as they are while the values are read. Throws
    // the receive's errors: EJsonError when it is no JSON object, the server's "error" text or a
    // missing-array error, a line that is no object or has no id.
    void Read(QByteArrayView reply);

    size_t LineCount() const { return FLines; }
    // The text of a member of a line as JsonValueText gives it; none when absent or JSON null.
    // Good until the next Read.
    std::optional<std::string_view> Value(size_t line, size_t member) const
    {
        const TText& t = FTexts[line * FMemberCount + member];
        if (t.where == TText::Absent) return std::nullopt;
        return std::string_view((t.where == TText::InReply ? FReply.data() : FStore.data()) + t.offset, t.size);
    }
    // The largest of the lines' ids that are whole numbers (0 when none is).
    long long HighestId() const;
    // The "id" texts of the "Deleted" objects that have one.
    const std::vector<std::string>& Deleted() const { return FDeleted; }

private:
    friend class TSyncReplySax;
    friend class TPlainReplyScan;
    // Where a member's text is: a part of the reply or of FStore.
    struct TText {
        enum : uint64_t { Absent, InReply, Stored };
        uint64_t offset : 62 = 0;
        uint64_t where : 2 = Absent;
        uint64_t size = 0;
    };

    void Reset();
    void FromTree(const nlohmann::ordered_json& reply);
    // Adds a line with no member present.
    void StartLine();
    // A member of the last line: text is a part of the reply's bytes, or one to keep a copy of.
    void SetInReply(size_t member, std::string_view text);
    void SetStored(size_t member, std::string_view text);
    void Check() const;

    size_t FMemberCount;
    std::unordered_map<std::string, std::vector<size_t>> FColumns;  // member name to its positions
    size_t FLines = 0;
    QByteArrayView FReply;
    std::vector<TText> FTexts;  // FLines x FMemberCount
    std::string FStore;         // the texts that are not the reply's bytes as they stand
    std::vector<std::string> FDeleted;
    size_t FDeletedCount = 0;
    std::vector<std::string> FMembers;
};
