#pragma once

// A "SyncFromServer" reply read for the receive step: the texts of the wanted members of every
// line and the ids of the deleted rows. A usual reply is read in one pass without building a
// JSON tree, into buffers kept from batch to batch: the plainest (flat lines of texts without
// escapes, whole numbers, literals) by a scanner of its own, the rest by the JSON library's
// event reader; anything unusual (nested values, a reply without its arrays) is read through
// the JSON tree, with the same results and errors.

#include <QByteArrayView>
#include <nlohmann/json.hpp>

#include <string>
#include <unordered_map>
#include <vector>

class TSyncReply {
public:
    // The members each line is read for, in binding order; the first one is the line's id.
    explicit TSyncReply(const std::vector<std::string>& members);

    // Reads a reply's UTF-8 bytes. Throws the receive's errors: EJsonError when it is no JSON object, the
    // server's "error" text or a missing-array error, a line that is no object or has no id.
    void Read(QByteArrayView reply);

    size_t LineCount() const { return FLines; }
    // The text of a member of a line as JsonValueText gives it; null when absent or JSON null.
    const std::string* Value(size_t line, size_t member) const
    {
        const size_t i = line * FMemberCount + member;
        return FPresent[i] ? &FTexts[i] : nullptr;
    }
    // The "id" texts of the "Deleted" objects that have one.
    const std::vector<std::string>& Deleted() const { return FDeleted; }

private:
    friend class TSyncReplySax;
    friend class TPlainReplyScan;
    void Reset();
    void FromTree(const nlohmann::ordered_json& reply);
    // Adds a line with no member present.
    void StartLine();
    void Check() const;

    size_t FMemberCount;
    std::unordered_map<std::string, std::vector<size_t>> FColumns;  // member name to its positions
    size_t FLines = 0;
    std::vector<std::string> FTexts;  // FLines x FMemberCount
    std::vector<char> FPresent;
    std::vector<std::string> FDeleted;
    size_t FDeletedCount = 0;
    std::vector<std::string> FMembers;
};
