/*
 * Evaluates expression texts. A recursive-descent parser turns the text into a postfix list of
 * nodes owned by TvxRPNExpr, and evaluation starts at the list's last node: each operator or
 * function pulls its operands from the nodes before it through NextValue. TvxValue carries one of
 * six kinds and their conversions, and the binary, unary and logical helpers decide how mixed
 * kinds combine. An environment supplies functions by name and data fields, while variables come
 * from an OnAddVariable callback at parse time and, for cached expressions, again before each
 * evaluation. TvxExprCache keeps prepared expressions by text and marks an entry Busy while it is
 * being evaluated. The flexible conversions at the end read numbers and dates whose separators or
 * field order may differ from the format settings.
 */
#include "expr/vxExpr.h"

#include "platform/DateTimeFormat.h"
#include "platform/FloatFormat.h"
#include "platform/FormatSettings.h"

#include <cmath>
#include <limits>

namespace {

// Token kinds (stored in operator nodes).
enum Tok {
    // The order of the values matters: the parser tests the ranges tkLess..tkEqual for comparisons
    // and tkSemicolon..tkAnd for an empty factor, so a new kind must not land inside either range
    // unless it belongs there.
    tkOther = 0, tkEOF = 1, tkLParen = 4, tkRParen = 5, tkIdent = 6, tkString = 7, tkNumber = 8,
    tkDate = 9, tkBoolean = 10, tkSemicolon = 11, tkMul = 12, tkDiv = 13, tkDivAssign = 14,
    tkModAssign = 15, tkPlus = 16, tkMinus = 17, tkLess = 18, tkGreater = 19, tkLessEq = 20,
    tkGreaterEq = 21, tkNotEqual = 22, tkEqual = 23, tkOr = 24, tkAnd = 25, tkNot = 26,
    tkUnaryPlus = 27, tkUnaryMinus = 28, tkField = 29
};

// Separates the two lines of a calculation error: first the operands and operator, then the
// underlying message.
const QString kCRLF = QStringLiteral("\r\n");

// Names used only in conversion error texts: Text is reported as String, Number as Double and
// Integer as Int64.
QString kindName(TvxValue::Kind k)
{
    switch (k) {
    case TvxValue::Kind::Empty: return "Empty";
    case TvxValue::Kind::Text: return "String";
    case TvxValue::Kind::Number: return "Double";
    case TvxValue::Kind::Integer: return "Int64";
    case TvxValue::Kind::Date: return "Date";
    case TvxValue::Kind::Boolean: return "Boolean";
    }
    return {};
}

// Converting the text "abc" to Double ends here with "Could not convert variant of type (String)
// into type (Double)".
[[noreturn]] void castError(const TvxValue& v, const char* to)
{
    throw EConvertError("Could not convert variant of type (" + kindName(v.kind()) + ") into type (" + to + ")");
}

// A finite floating-point result, or the platform's floating-point error.
double checked(double r)
{
    // A NaN result is reported as an invalid operation and either infinity as an overflow: 1e308 *
    // 10 throws "Floating point overflow".
    if (std::isnan(r)) throw std::runtime_error("Invalid floating point operation");
    if (std::isinf(r)) throw std::runtime_error("Floating point overflow");
    return r;
}

// Texts "TRUE"/"FALSE" (any case) and Booleans take part in AND, OR and NOT as Booleans.
bool asBoolean(const TvxValue& v, bool& b)
{
    // Only the exact words count, trimmed and in any case: " true " is TRUE, but "1" or "yes" is
    // not. On false, b is left unset.
    if (v.kind() == TvxValue::Kind::Boolean) {
        b = v.rawBoolean();
        return true;
    }
    if (v.isText()) {
        const QString u = v.toString().trimmed().toUpper();
        if (u == "TRUE" || u == "FALSE") {
            b = u == "TRUE";
            return true;
        }
    }
    return false;
}

qint64 toInt64(const TvxValue& v)
{
    bool b;
    switch (v.kind()) {
    case TvxValue::Kind::Integer: return v.rawInteger();
    case TvxValue::Kind::Boolean: return v.rawBoolean() ? -1 : 0;
    case TvxValue::Kind::Empty: return 0;
    case TvxValue::Kind::Text:
        if (asBoolean(v, b)) return b ? -1 : 0;
        break;
    default: break;
    }
    // Numbers and Dates are rounded in the current rounding mode: with the default mode, 2.5
    // becomes 2 and 3.5 becomes 4.
    const double d = std::nearbyint(v.toDouble());
    // Keeps the value inside what a qint64 can hold before the cast. A NaN fails both comparisons
    // and is rejected too.
    if (!(d >= -9.2e18 && d <= 9.2e18)) throw std::runtime_error("Integer overflow");
    return static_cast<qint64>(d);
}

// The result is a Boolean only when both sides read as Booleans; otherwise both sides are combined
// bitwise as 64-bit integers. TRUE AND 6 gives -1 & 6 = 6 and 3 OR 4 gives 7, both Integers.
TvxValue logical(int op, const TvxValue& l, const TvxValue& r)
{
    bool a, b;
    if (asBoolean(l, a) && asBoolean(r, b)) return TvxValue::Boolean(op == tkAnd ? (a && b) : (a || b));
    const qint64 x = toInt64(l), y = toInt64(r);
    return TvxValue::Integer(op == tkAnd ? (x & y) : (x | y));
}

// Text on either side turns + into concatenation and = and <> into text comparison, where the
// other side is taken through toString: 'a' + 1 gives "a1". Every other operator converts both
// sides to double, so a non-numeric text throws EConvertError.
TvxValue binary(int op, const TvxValue& l, const TvxValue& r)
{
    const bool textual = l.isText() || r.isText();
    if (textual && op == tkPlus) {
        const QString a = l.toString(), b = r.toString();
        // The length is checked before the texts are joined, so an over-long result throws
        // EExprException instead of being built.
        CheckExprTextLength(qint64(a.size()) + b.size());
        return TvxValue::Text(a + b);
    }
    if (textual && op == tkEqual) return TvxValue::Boolean(l.toString() == r.toString());
    if (textual && op == tkNotEqual) return TvxValue::Boolean(l.toString() != r.toString());
    switch (op) {
    case tkAnd:
    case tkOr: return logical(op, l, r);
    // "/=" and "%=" parse as operators but evaluate to Empty.
    case tkDivAssign:
    case tkModAssign: return TvxValue();
    default: break;
    }
    // Non-text operands compare and calculate as numbers: a Date by its double, Empty as 0 and
    // TRUE as -1, so TRUE < 0 is TRUE.
    const double a = l.toDouble(), b = r.toDouble();
    switch (op) {
    case tkMul: return TvxValue::Number(checked(a * b));
    case tkDiv:
        // Division by zero is caught before dividing: 0/0 is reported as an invalid operation and
        // any other x/0 as division by zero.
        if (b == 0) {
            if (a == 0) throw std::runtime_error("Invalid floating point operation");
            throw std::runtime_error("Floating point division by zero");
        }
        return TvxValue::Number(checked(a / b));
    case tkPlus: return TvxValue::Number(checked(a + b));
    case tkMinus: return TvxValue::Number(checked(a - b));
    case tkLess: return TvxValue::Boolean(a < b);
    case tkGreater: return TvxValue::Boolean(a > b);
    case tkLessEq: return TvxValue::Boolean(a <= b);
    case tkGreaterEq: return TvxValue::Boolean(a >= b);
    case tkNotEqual: return TvxValue::Boolean(a != b);
    case tkEqual: return TvxValue::Boolean(a == b);
    default: break;
    }
    throw std::runtime_error("Invalid variant operation");
}

TvxValue unary(int op, const TvxValue& v)
{
    switch (op) {
    case tkUnaryPlus: return v;
    case tkUnaryMinus:
        // Negating the smallest qint64 would overflow, so that value, like every kind other than
        // Integer, is negated as a double and becomes a Number; a Date or the text "5" thus yields
        // a Number.
        if (v.kind() == TvxValue::Kind::Integer && v.rawInteger() != std::numeric_limits<qint64>::min())
            return TvxValue::Integer(-v.rawInteger());
        return TvxValue::Number(-v.toDouble());
    // Falls back to the bitwise complement when the operand is not a Boolean: NOT 0 gives -1 and
    // NOT 5 gives -6.
    case tkNot: {
        bool b;
        if (asBoolean(v, b)) return TvxValue::Boolean(!b);
        return TvxValue::Integer(~toInt64(v));
    }
    default: break;
    }
    throw std::runtime_error("Invalid variant operation");
}

// The message of what() is read as UTF-8.
QString messageOf(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Values

void CheckExprTextLength(qint64 length)
{
    // A length equal to kMaxExprTextLength is still allowed; only a longer one throws.
    if (length > kMaxExprTextLength)
        throw EExprException("Text too long: " + QString::number(length) + " characters, at most " +
                             QString::number(kMaxExprTextLength) + ".");
}

// Each factory starts from a default value and sets its kind and one payload field. Date shares
// FNumber with Number, and only FKind tells the two apart.
TvxValue TvxValue::Text(const QString& s)
{
    TvxValue v;
    v.FKind = Kind::Text;
    v.FText = s;
    return v;
}

TvxValue TvxValue::Number(double d)
{
    TvxValue v;
    v.FKind = Kind::Number;
    v.FNumber = d;
    return v;
}

TvxValue TvxValue::Integer(qint64 i)
{
    TvxValue v;
    v.FKind = Kind::Integer;
    v.FInt = i;
    return v;
}

TvxValue TvxValue::Date(double d)
{
    TvxValue v;
    v.FKind = Kind::Date;
    v.FNumber = d;
    return v;
}

TvxValue TvxValue::Boolean(bool b)
{
    TvxValue v;
    v.FKind = Kind::Boolean;
    v.FBool = b;
    return v;
}

double TvxValue::rawNumber() const
{
    switch (FKind) {
    case Kind::Integer: return static_cast<double>(FInt);
    case Kind::Boolean: return FBool ? -1 : 0;
    default: return FNumber;
    }
}

// Numbers and dates are written with the current format settings. Booleans become TRUE or FALSE,
// which asBoolean reads back.
QString TvxValue::toString() const
{
    switch (FKind) {
    case Kind::Empty: return {};
    case Kind::Text: return FText;
    case Kind::Number: return FloatToStr(FNumber);
    case Kind::Integer: return QString::number(FInt);
    case Kind::Date: return DateTimeToStr(FNumber);
    case Kind::Boolean: return FBool ? "TRUE" : "FALSE";
    }
    return {};
}

// Text is parsed by the current settings, and a failure throws EConvertError through castError.
double TvxValue::toDouble() const
{
    if (FKind == Kind::Text) {
        double d;
        if (!TryStrToFloat(FText, d)) castError(*this, "Double");
        return d;
    }
    return FKind == Kind::Empty ? 0 : rawNumber();
}

// The kinds must match, so Integer 1 and Number 1.0 are unequal. Number and Date compare by
// FNumber.
bool TvxValue::operator==(const TvxValue& o) const
{
    if (FKind != o.FKind) return false;
    switch (FKind) {
    case Kind::Empty: return true;
    case Kind::Text: return FText == o.FText;
    case Kind::Integer: return FInt == o.FInt;
    case Kind::Boolean: return FBool == o.FBool;
    default: return FNumber == o.FNumber;
    }
}

// ---------------------------------------------------------------------------------------------
// Parser

class TvxRPNParser {
public:
    // FOrgText refers to the owner's FExpression, so the expression text must stay unchanged while
    // the parser runs. Nodes are appended to the owner's FList in postfix order: each operator
    // follows its operands.
    TvxRPNParser(TvxRPNExpr* owner) : FOwner(owner), FOrgText(owner->FExpression) {}

    // Reads the first token before parsing, since every parse step works on the current token.
    void Run()
    {
        NextToken();
        ParseExpression();
    }

private:
    TvxRPNExpr* FOwner;
    const QString& FOrgText;
    int FText = 0;  // scan position: the character after the current token
    int FTokenType = 0;
    QString FToken;
    // The type of the token before the current one, which ParseSimpleExpression uses to tell a
    // sign from a binary + or -.
    int FPrevoiusTokenType = 0;
    // Counts the ParseExpression and ParseFactor calls that are active, bounded by MaxNesting.
    int FDepth = 0;

    // Yields NUL past the end, which NextToken and the string loop treat as the end of the text.
    QChar at(int i) const { return i < FOrgText.size() ? FOrgText[i] : QChar(0); }

    [[noreturn]] void Raise(const QString& msg) const { throw EExprException(msg); }

    [[noreturn]] void NotTerminated(const char* kind) const
    {
        Raise(QString(kind) + " not terminated in expression >" + FOrgText + "<.");
    }

    // FText already points past the current token, so the position reported is the one after the
    // offending token.
    QString Where() const
    {
        return " in expression >" + FOrgText + "< at position " + QString::number(FText) + ".";
    }

    [[noreturn]] void UnexpectedToken() const { Raise("Unexpected token >" + FToken + "<" + Where()); }

    // Both the text and the type must match, so the string literal ')' has the text ")" but is
    // still rejected where a closing parenthesis is expected.
    void Expect(const QString& expected, int type)
    {
        if (FToken != expected || FTokenType != type)
            Raise("Token >" + expected + "< expected but >" + FToken + "< found" + Where());
    }

    static bool isOpChar(QChar c)
    {
        return c == '%' || c == '*' || c == '+' || c == '-' || c == '/' || c == '<' || c == '=' || c == '>';
    }

    static bool isIdentStart(QChar c)
    {
        const ushort u = c.unicode();
        return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == '.';
    }

    static bool isDigit(QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; }

    // Outside strings, dates and field names, characters 1 to 32 and every character from 256 up
    // are skipped as blanks, so such characters never start a token.
    void NextToken()
    {
        FPrevoiusTokenType = FTokenType;
        while (true) {
            const ushort u = at(FText).unicode();
            if ((u >= 1 && u <= 32) || u >= 256) ++FText;
            else break;
        }
        const int start = FText;
        const QChar c = at(FText);
        if (c.unicode() == 0) {
            FTokenType = tkEOF;
            FToken = "EOF";
            return;
        }
        // An identifier starts with a letter, underscore or dot, and digits may follow. Keywords
        // are matched after upper-casing ASCII letters only.
        if (isIdentStart(c)) {
            ++FText;
            while (isIdentStart(at(FText)) || isDigit(at(FText))) ++FText;
            FToken = FOrgText.mid(start, FText - start);
            QString upper = FToken;
            for (QChar& ch : upper)
                if (ch.unicode() >= 'a' && ch.unicode() <= 'z') ch = QChar(ch.unicode() - 32);
            if (upper == "AND") FTokenType = tkAnd;
            else if (upper == "OR") FTokenType = tkOr;
            else if (upper == "NOT") FTokenType = tkNot;
            else if (upper == "TRUE" || upper == "FALSE") {
                // TRUE and FALSE are stored upper-cased so that ParseFactor can compare with
                // "TRUE" alone.
                FTokenType = tkBoolean;
                FToken = upper;
            } else FTokenType = tkIdent;
            return;
        }
        // Inside a string a doubled quote stands for one quote: 'it''s' gives it's. Reaching the
        // end of the text before the closing quote throws "String not terminated".
        if (c == '\'') {
            QString text;
            ++FText;
            while (true) {
                if (at(FText).unicode() == 0) NotTerminated("String");
                if (at(FText) == '\'') {
                    if (at(FText + 1) == '\'') {
                        text += '\'';
                        FText += 2;
                        continue;
                    }
                    ++FText;
                    break;
                }
                text += at(FText++);
            }
            FTokenType = tkString;
            FToken = text;
            return;
        }
        if (isOpChar(c)) {
            ++FText;
            const QChar n = at(FText);
            // Two operator characters form one token only when the pair is in the table: "<=" is
            // one token, while "=<" gives '=' then '<', and "*=" gives '*' then '='.
            if (isOpChar(n)) {
                const QString two = QString(c) + n;
                static const struct { const char* text; int type; } pairs[] = {
                    {"/=", tkDivAssign}, {"%=", tkModAssign}, {"<=", tkLessEq}, {"<>", tkNotEqual}, {">=", tkGreaterEq}};
                for (const auto& p : pairs) {
                    if (two == QLatin1String(p.text)) {
                        ++FText;
                        FTokenType = p.type;
                        FToken = two;
                        return;
                    }
                }
            }
            FToken = c;
            switch (c.unicode()) {
            case '*': FTokenType = tkMul; break;
            case '/': FTokenType = tkDiv; break;
            case '+': FTokenType = tkPlus; break;
            case '-': FTokenType = tkMinus; break;
            case '<': FTokenType = tkLess; break;
            case '>': FTokenType = tkGreater; break;
            case '=': FTokenType = tkEqual; break;
            default: FTokenType = tkOther; break;  // a lone "%" has no meaning: rejected by the grammar
            }
            return;
        }
        // A number must start with a digit, and every later copy of the owner's decimal separator
        // is taken into the token as well.
        if (isDigit(c)) {
            while (isDigit(at(FText)) || at(FText) == FOwner->FDecimalSeparator) ++FText;
            FToken = FOrgText.mid(start, FText - start);
            // Only the first decimal separator is rewritten to the settings' separator, so that
            // TryStrToFloat in ParseFactor reads the token by the current settings: with '.' as
            // the owner's separator and ',' in the settings, "1.5" becomes "1,5".
            const int sep = FToken.indexOf(FOwner->FDecimalSeparator);
            if (sep >= 0) FToken[sep] = formatSettings().DecimalSeparator;
            FTokenType = tkNumber;
            return;
        }
        // A date is the raw text between double quotes, with no escape. It is converted later by
        // StrToDateTime in ParseFactor.
        if (c == '"') {
            const int close = FOrgText.indexOf('"', FText + 1);
            if (close < 0) {
                FText = FOrgText.size();
                NotTerminated("Date");
            }
            FToken = FOrgText.mid(FText + 1, close - FText - 1);
            FText = close + 1;
            FTokenType = tkDate;
            return;
        }
        // A field name is the raw text up to the first ']', with no nesting or escape.
        if (c == '[') {
            const int close = FOrgText.indexOf(']', FText + 1);
            if (close < 0) {
                FText = FOrgText.size();
                NotTerminated("Square Bracket");
            }
            FToken = FOrgText.mid(FText + 1, close - FText - 1);
            FText = close + 1;
            FTokenType = tkField;
            return;
        }
        // Any other single character becomes a token: '(' , ')' and ';' get their own types, and
        // everything else becomes tkOther.
        ++FText;
        FToken = c;
        switch (c.unicode()) {
        case '(': FTokenType = tkLParen; break;
        case ')': FTokenType = tkRParen; break;
        case ';': FTokenType = tkSemicolon; break;
        default: FTokenType = tkOther; break;
        }
    }

    // Capping the node count at MaxNodes makes an over-long text fail with EExprException instead
    // of growing the list.
    void Emit(std::unique_ptr<TRPNObject> node)
    {
        if (static_cast<int>(FOwner->FList.size()) >= TvxRPNExpr::MaxNodes) TooComplex();
        FOwner->FList.push_back(std::move(node));
    }

    [[noreturn]] void TooComplex() const { Raise("Expression too long or nested too deeply" + Where()); }

    // Restores the depth in its destructor, so the count stays right when parsing throws.
    struct DepthGuard {
        TvxRPNParser& p;
        explicit DepthGuard(TvxRPNParser& parser) : p(parser)
        {
            if (++p.FDepth > TvxRPNExpr::MaxNesting) p.TooComplex();
        }
        ~DepthGuard() { --p.FDepth; }
    };

    // Takes the current token text as the operator's display text, so it must be called before
    // NextToken moves on.
    std::unique_ptr<TRPNOperator> MakeOperator(int type)
    {
        return std::make_unique<TRPNOperator>(FOwner, type, FToken);
    }

    // Comparisons have the lowest precedence and group from the left: "1 < 2 = TRUE" is (1 < 2) =
    // TRUE.
    void ParseExpression()
    {
        DepthGuard guard(*this);
        ParseSimpleExpression();
        while (FTokenType >= tkLess && FTokenType <= tkEqual) {
            auto op = MakeOperator(FTokenType);
            NextToken();
            ParseSimpleExpression();
            Emit(std::move(op));
        }
        // Only the end of text, ')' or ';' may follow a complete expression. The caller then
        // checks which of them it expects.
        if (FTokenType == tkEOF || FTokenType == tkRParen || FTokenType == tkSemicolon) return;
        UnexpectedToken();
    }

    void ParseSimpleExpression()
    {
        ParseTerm();
        while (FTokenType == tkPlus || FTokenType == tkMinus || FTokenType == tkOr) {
            int type = FTokenType;
            // A sign is recognised at the start of the text, where the previous type is still 0,
            // or right after '(' or ';'. For "-3", ParseTerm first takes '-' as an empty factor
            // that emits nothing, then 3 is emitted, followed by the unary minus.
            if ((type == tkPlus || type == tkMinus) &&
                (FPrevoiusTokenType == tkOther || FPrevoiusTokenType == tkLParen || FPrevoiusTokenType == tkSemicolon))
                type = type == tkPlus ? tkUnaryPlus : tkUnaryMinus;
            auto op = MakeOperator(type);
            NextToken();
            ParseTerm();
            Emit(std::move(op));
        }
    }

    // *, /, /=, %= and AND bind tighter than +, - and OR.
    void ParseTerm()
    {
        ParseFactor();
        while (FTokenType == tkMul || FTokenType == tkDiv || FTokenType == tkDivAssign || FTokenType == tkModAssign ||
               FTokenType == tkAnd) {
            auto op = MakeOperator(FTokenType);
            NextToken();
            ParseFactor();
            Emit(std::move(op));
        }
    }

    // Recursion through parentheses and NOT passes through here, so the depth guard also limits
    // nesting.
    void ParseFactor()
    {
        DepthGuard guard(*this);
        switch (FTokenType) {
        // The end of text and ')' yield no node, which is what lets "()" or an empty argument
        // parse without emitting anything.
        case tkEOF:
        case tkRParen:
            return;
        case tkLParen:
            NextToken();
            ParseExpression();
            Expect(")", tkRParen);
            NextToken();
            return;
        case tkIdent:
            ParseIdentifier();
            return;
        case tkString:
            Emit(std::make_unique<TRPNOperand>(FOwner, TvxValue::Text(FToken)));
            NextToken();
            return;
        // The token already carries the settings' decimal separator, so it is read by the current
        // settings, which are fixed at parse time.
        case tkNumber: {
            double d;
            if (!TryStrToFloat(FToken, d)) throw EConvertError("'" + FToken + "' is not a valid floating point value");
            Emit(std::make_unique<TRPNOperand>(FOwner, TvxValue::Number(d)));
            NextToken();
            return;
        }
        // The date is converted once, at parse time, by the current settings; a prepared
        // expression therefore keeps that reading until it is parsed again.
        case tkDate:
            Emit(std::make_unique<TRPNOperand>(FOwner, TvxValue::Date(StrToDateTime(FToken))));
            NextToken();
            return;
        case tkBoolean:
            Emit(std::make_unique<TRPNOperand>(FOwner, TvxValue::Boolean(FToken == "TRUE")));
            NextToken();
            return;
        // NOT covers a single factor: "NOT a = b" is (NOT a) = b.
        case tkNot: {
            auto op = MakeOperator(tkNot);
            NextToken();
            ParseFactor();
            Emit(std::move(op));
            return;
        }
        case tkField:
            Emit(std::make_unique<TRPNDataField>(FOwner, FToken));
            NextToken();
            return;
        default:
            // Tokens from ';' to AND end the factor without a node, which is how a leading sign
            // gets through; any other token is an error.
            if (FTokenType >= tkSemicolon && FTokenType <= tkAnd) return;  // empty factor
            UnexpectedToken();
        }
    }

    void ParseIdentifier()
    {
        const QString name = FToken;
        // A function of the given name takes precedence over a variable of the same name. The
        // argument count is the size of Params, set from ParamTypes, so every argument is
        // required, arguments are separated by ';', and a function without parameters still needs
        // "()".
        if (FOwner->FEnvironment) {
            if (auto func = FOwner->FEnvironment->FindFunction(FOwner, name)) {
                NextToken();
                const int count = static_cast<int>(func->Params.size());
                Expect("(", tkLParen);
                NextToken();
                for (int i = 0; i < count; ++i) {
                    if (i > 0) {
                        Expect(";", tkSemicolon);
                        NextToken();
                    }
                    ParseExpression();
                }
                Expect(")", tkRParen);
                NextToken();
                Emit(std::move(func));
                return;
            }
        }
        // An unknown name is offered to the OnAddVariable callback; an Empty answer means it stays
        // unknown and parsing fails. The value is stored now, but the node reads it by name when
        // evaluated.
        auto var = FOwner->FindVariable(name);
        if (!var) {
            const TvxValue v = FOwner->CallOnAddVariable(name);
            if (!v.isEmpty()) {
                FOwner->FVariables.Add(name, v);
                var = FOwner->FindVariable(name);
            }
        }
        if (!var) Raise("Unknown ident >" + name + "< in expression >" + FOrgText + "<.");
        Emit(std::move(var));
        NextToken();
    }
};

// ---------------------------------------------------------------------------------------------
// Nodes

int TRPNOperator::Arity() const
{
    // Only NOT and the two signs take one operand; every other operator takes two.
    return (OperatorType == tkNot || OperatorType == tkUnaryPlus || OperatorType == tkUnaryMinus) ? 1 : 2;
}

TvxValue TRPNOperator::GetValue()
{
    // The right operand is taken first because the list is read backwards: for "a - b", held as a
    // b -, the '-' node finds b, then a.
    const TvxValue right = Owner->NextValue();
    if (Arity() == 1) {
        try {
            return unary(OperatorType, right);
        } catch (const std::exception& e) {
            throw EExprException("Can't calculate " + OperatorStr + " " + right.toString() + "." + kCRLF +
                                 messageOf(e) + ".");
        }
    }
    const TvxValue left = Owner->NextValue();
    try {
        return binary(OperatorType, left, right);
    } catch (const EExprException&) {
        throw;  // already the engine's own error (a text too long), not to be quoted whole
    } catch (const std::exception& e) {
        throw EExprException("Can't calculate " + left.toString() + OperatorStr + right.toString() + "." + kCRLF +
                             messageOf(e) + ".");
    }
}

TvxValue TRPNDataField::GetValue()
{
    if (Owner->Environment()) return Owner->Environment()->CalcDataField(FField);
    throw EExprException("Can't find DataField " + FField + ".");
}

TvxValue TRPNVariable::GetValue()
{
    if (TRPNVariableItem* item = Owner->Variables().VarByName(FName)) return item->FValue;
    throw EExprException("Can't find Variable " + FName + ".");
}

// Arguments are taken from the last to the first for the same reason: the last argument is the
// nearest to the function node.
TvxValue TRPNFunction::GetValue()
{
    for (int i = static_cast<int>(Params.size()) - 1; i >= 0; --i) FetchParam(i);
    CheckParams();
    return Calc();
}

void TRPNFunction::FetchParam(int index)
{
    Params[index] = Owner->NextValue();
}

// Coerces each parameter by its letter, case-insensitively. 'B' turns a nonzero Number or Integer
// into TRUE and the text TRUE or FALSE into a Boolean; 'D' and 'N' parse text flexibly; 'S' makes
// text of any kind. Other letters, and parameters beyond the letters, are not checked.
void TRPNFunction::CheckParams()
{
    const QString letters = ParamTypes();
    for (int i = 0; i < static_cast<int>(Params.size()) && i < letters.size(); ++i) {
        TvxValue& p = Params[i];
        const QChar letter = letters[i].toUpper();
        const char* kind = nullptr;
        bool ok = true;
        if (letter == 'B') {
            kind = "Boolean";
            const QString upper = p.isText() ? p.toString().toUpper() : QString();
            if (p.kind() == TvxValue::Kind::Number || p.kind() == TvxValue::Kind::Integer) p = TvxValue::Boolean(p.rawNumber() != 0);
            else if (upper == "TRUE" || upper == "FALSE") p = TvxValue::Boolean(upper == "TRUE");
            ok = p.kind() == TvxValue::Kind::Boolean;
        } else if (letter == 'D') {
            kind = "Date";
            double d;
            if (p.isText() && TryStrToDateFlexible(p.toString(), d)) p = TvxValue::Date(d);
            // A Number is accepted as a date unchanged. Only text that parses becomes a Date, and
            // Integer and Boolean are refused.
            ok = p.kind() == TvxValue::Kind::Number || p.kind() == TvxValue::Kind::Date;
        } else if (letter == 'N') {
            kind = "Number";
            double d;
            if (p.isText() && TryStrToNumberFlexible(p.toString(), d)) p = TvxValue::Number(d);
            ok = p.kind() == TvxValue::Kind::Number || p.kind() == TvxValue::Kind::Integer;
        } else if (letter == 'S') {
            kind = "String";
            switch (p.kind()) {
            case TvxValue::Kind::Empty: p = TvxValue::Text(QString()); break;
            // Empty becomes an empty text and a Date becomes a date without its time; every other
            // kind goes through toString.
            case TvxValue::Kind::Date: p = TvxValue::Text(DateToStr(p.rawNumber())); break;
            case TvxValue::Kind::Text: break;
            default: p = TvxValue::Text(p.toString()); break;
            }
            ok = p.isText();
        }
        if (!ok)
            throw EExprException("Parameter " + QString::number(i + 1) + " should be of type " + kind +
                                 ". Value of parameter is " + p.toString() + ".");
    }
}

// The search is linear and ignores case; when two items share a name, the first one wins.
TRPNVariableItem* TRPNVariables::VarByName(const QString& name)
{
    for (auto& item : FItems)
        if (item.FName.compare(name, Qt::CaseInsensitive) == 0) return &item;
    return nullptr;
}

// Does not check for duplicates, so a second item with the same name is never found by VarByName.
void TRPNVariables::Add(const QString& name, const TvxValue& value)
{
    FItems.append({name, value});
}

// ---------------------------------------------------------------------------------------------
// Environment

void TvxExprEnvironment::RegisterFunction(const TRPNFunctionFactory& factory)
{
    // The factory is called once just to read the name. emplace keeps the first registration under
    // an upper-cased name and ignores any later one.
    const QString name = factory()->FunctionName().toUpper();
    FFunctionList.emplace(name, factory);  // keeps the first registration
}

// Each call site gets a new instance, so every function node owns its Params. Sizing Params from
// ParamTypes fixes the argument count that ParseIdentifier requires, and FunctionStr is the
// upper-cased key.
std::unique_ptr<TRPNFunction> TvxExprEnvironment::FindFunction(TvxRPNExpr* expr, const QString& name) const
{
    const auto it = FFunctionList.find(name.toUpper());
    if (it == FFunctionList.end()) return nullptr;
    auto f = it->second();
    f->Owner = expr;
    f->Params.resize(f->ParamTypes().size());
    f->FunctionStr = it->first;
    return f;
}

QStringList TvxExprEnvironment::FunctionNames() const
{
    QStringList out;
    for (const auto& [name, factory] : FFunctionList) out << name;
    return out;
}

// The base environment knows no data fields, so every [field] fails here unless a derived
// environment answers.
TvxValue TvxExprEnvironment::CalcDataField(const QString& name) const
{
    throw EExprException("Can't find DataField " + name + ".");
}

// ---------------------------------------------------------------------------------------------
// Expression

TvxRPNExpr::TvxRPNExpr(TvxExprEnvironment* environment) : FEnvironment(environment) {}

TvxRPNExpr::~TvxRPNExpr() = default;

// After the parse, each node's FStart is set to the index of the first node of its subtree, using
// a stack of subtree starts.
void TvxRPNExpr::Prepare()
{
    FList.clear();
    TvxRPNParser parser(this);
    parser.Run();
    // Where each subtree begins, so that an error inside one argument can be skipped as a whole.
    std::vector<int> starts;
    for (int i = 0; i < static_cast<int>(FList.size()); ++i) {
        int start = i;
        // A node with n operands takes the starts of the n subtrees before it, and the earliest
        // one is popped last. For "1 + 2 * 3", held as 1 2 3 * +, with the literals as leaves, '*'
        // begins at index 1 and '+' at 0. A short stack gives 0.
        for (int k = 0; k < FList[i]->Arity(); ++k) {
            if (starts.empty()) {
                start = 0;
                break;
            }
            start = starts.back();
            starts.pop_back();
        }
        FList[i]->FStart = start;
        starts.push_back(start);
    }
}

// Starts at the root, the last node, and the nodes pull the rest; an empty list, as from an empty
// text, throws.
TvxValue TvxRPNExpr::GetValue()
{
    if (FList.empty()) throw std::runtime_error("Expression missing.");
    FPosition = static_cast<int>(FList.size()) - 1;
    return NextValue();
}

// Clearing the variables first makes the parse ask the callback again for every name.
TvxValue TvxRPNExpr::Evaluate(const QString& text)
{
    FVariables.Clear();
    FExpression = text;
    Prepare();
    return GetValue();
}

// Asks the callback again for each variable of a prepared expression so that a cached parse sees
// current values. A name that now gets Empty throws the same error as at parse time.
void TvxRPNExpr::ResolveVariables()
{
    for (int i = 0; i < FVariables.Count(); ++i) {
        TRPNVariableItem& item = FVariables.Item(i);
        const TvxValue v = CallOnAddVariable(item.FName);
        if (v.isEmpty()) throw EExprException("Unknown ident >" + item.FName + "< in expression >" + FExpression + "<.");
        item.FValue = v;
    }
}

TvxValue TvxRPNExpr::NextValue()
{
    if (FPosition < 0) throw std::out_of_range("List index out of bounds (" + std::to_string(FPosition) + ")");
    // Decrementing first means a node's GetValue already sees the position below itself and pulls
    // its operands from there. A node that asks for more operands than remain meets the
    // out-of-range error above.
    return FList[FPosition--]->GetValue();
}

void TvxRPNExpr::SkipSubtree(int root)
{
    // The next NextValue continues just before the subtree's first node, leaving out the whole
    // subtree. A root outside the list is ignored.
    if (root >= 0 && root < static_cast<int>(FList.size())) FPosition = FList[root]->FStart - 1;
}

std::unique_ptr<TRPNVariable> TvxRPNExpr::FindVariable(const QString& name)
{
    // A node is made only for a name that is already known; it keeps the name and looks the value
    // up on each evaluation.
    if (!FVariables.VarByName(name)) return nullptr;
    return std::make_unique<TRPNVariable>(this, name);
}

QStringList TvxRPNExpr::Postfix() const
{
    QStringList out;
    for (const auto& n : FList) out << n->GetString();
    return out;
}

TvxValue TvxRPNExpr::CallOnAddVariable(const QString& name)
{
    // The expression's own callback takes precedence over the environment's. Without either the
    // result is Empty, which callers treat as unknown.
    if (FOnAddVariable) return FOnAddVariable(*this, name);
    if (FEnvironment && FEnvironment->OnAddVariable()) return FEnvironment->OnAddVariable()(*this, name);
    return TvxValue();
}

// ---------------------------------------------------------------------------------------------
// Cache of prepared expressions

namespace {
// Texts an app evaluates are few; a host that builds texts on the fly must not grow it forever.
constexpr size_t MaxCachedExpressions = 1000;
}  // namespace

// Records the settings generation at creation, so that the first Evaluate keeps no parse made
// under older settings.
TvxExprCache::TvxExprCache(TvxExprEnvironment* environment, TOnAddVariable resolve)
    : FEnvironment(environment), FResolve(std::move(resolve)), FSettingsGeneration(formatSettingsGeneration())
{
}

TvxExprCache::~TvxExprCache() = default;

TvxValue TvxExprCache::Evaluate(const QString& text)
{
    // Number and date literals are read by the settings of the time of the parse.
    if (FSettingsGeneration != formatSettingsGeneration()) {
        // Entries marked Busy are still being evaluated further up the call stack and are kept;
        // every other entry is dropped.
        for (auto it = FEntries.begin(); it != FEntries.end();)
            it = it->second.Busy ? std::next(it) : FEntries.erase(it);
        FSettingsGeneration = formatSettingsGeneration();
    }
    auto it = FEntries.find(text);
    // The same text is already being evaluated further up the stack, for example from a variable
    // callback, and that entry's position is in use. A throwaway expression is therefore parsed
    // and evaluated instead.
    if (it != FEntries.end() && it->second.Busy) {
        TvxRPNExpr expr(FEnvironment);
        expr.SetOnAddVariable(FResolve);
        return expr.Evaluate(text);
    }
    if (it == FEntries.end()) {
        auto expr = std::make_unique<TvxRPNExpr>(FEnvironment);
        expr->SetOnAddVariable(FResolve);
        expr->SetExpression(text);
        expr->Prepare();  // a text that does not parse is not kept
        // At the cap, every entry that is not Busy is dropped, not just one.
        if (FEntries.size() >= MaxCachedExpressions)
            for (auto e = FEntries.begin(); e != FEntries.end();)
                e = e->second.Busy ? std::next(e) : FEntries.erase(e);
        it = FEntries.emplace(text, TEntry{std::move(expr), false}).first;
    } else {
        // Busy is set before the callbacks run, so a nested evaluation of the same text from
        // within one takes the throwaway path; a failure clears the flag again.
        it->second.Busy = true;
        try {
            it->second.Expr->ResolveVariables();
        } catch (...) {
            it->second.Busy = false;
            throw;
        }
    }
    TEntry& entry = it->second;
    // Busy is cleared on success and on any exception, so an error does not leave the entry
    // blocked for later calls.
    entry.Busy = true;
    try {
        TvxValue value = entry.Expr->GetValue();
        entry.Busy = false;
        return value;
    } catch (...) {
        entry.Busy = false;
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// Flexible conversions

namespace {

// The rightmost decimal or thousands separator becomes the decimal mark, written as the
// settings' decimal separator; separators of the other kind are dropped.
QString normaliseSeparators(const QString& text)
{
    // With ',' as the decimal separator and '.' as the thousands separator, "1.234,5" and
    // "1,234.5" both become "1234,5". A single separator is always taken as the decimal mark, so
    // "1.234" becomes "1,234". Characters from 256 up are never treated as separators.
    const FormatSettings& fs = formatSettings();
    QString t = text;
    QChar mark;
    for (int i = t.size() - 1; i >= 0; --i) {
        const QChar c = t[i];
        if (c.unicode() >= 256 || (c != fs.DecimalSeparator && c != fs.ThousandSeparator)) continue;
        if (mark.isNull()) mark = c;
        else if (c != mark) t.remove(i, 1);
    }
    if (!mark.isNull()) t[t.indexOf(mark)] = fs.DecimalSeparator;
    return t;
}

}  // namespace

bool TryStrToNumberFlexible(const QString& text, double& out)
{
    const QString t = normaliseSeparators(text);
    // The invariant reading comes second, so text written with '.' still reads when neither
    // setting is '.'.
    return TryStrToFloat(t, out) || TryStrToFloatInvariant(t, out);
}

double StrToNumberFlexible(const QString& text)
{
    const QString t = normaliseSeparators(text);
    double d;
    if (TryStrToFloat(t, d) || TryStrToFloatInvariant(t, d)) return d;
    // The message shows the text after its separators were normalised.
    throw std::runtime_error(("Invalid number " + t + ".").toStdString());
}

double StrToDateFlexible(const QString& text)
{
    const QString fmt = formatSettings().ShortDateFormat.toLower();
    const auto posOf = [&](QChar c) {
        const int p = fmt.indexOf(c);
        return p < 0 ? std::numeric_limits<int>::max() : p;
    };
    // A letter missing from ShortDateFormat gets the largest int, so it never comes before the
    // others in the order tests.
    const int posD = posOf('d'), posM = posOf('m'), posY = posOf('y');

    // The first non-digit is the separator, and the second separator must be the same character.
    int sep1 = -1;
    for (int i = 0; i < text.size(); ++i) {
        if (!(text[i].unicode() >= '0' && text[i].unicode() <= '9')) {
            sep1 = i;
            break;
        }
    }
    const int sep2 = sep1 < 0 ? -1 : text.indexOf(text[sep1], sep1 + 1);
    if (sep1 < 0 || sep2 < 0) throw std::runtime_error("Cannot find two separators in the string.");

    const QString parts[3] = {text.left(sep1), text.mid(sep1 + 1, sep2 - sep1 - 1), text.mid(sep2 + 1)};
    int n[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        // Each part must be a whole integer; text after the third number, such as a time, makes
        // the last part fail with EConvertError.
        n[i] = parts[i].toInt(&ok);
        if (!ok) throw EConvertError("'" + parts[i] + "' is not a valid integer value");
    }
    int y, m, d;
    // A part above 1000 is the year. A leading year means year, month, day. With a trailing year,
    // a middle part of 13 or more is the day, else a first part of 13 or more is the day, else the
    // format's day and month order decides.
    if (n[0] > 1000) {
        y = n[0]; m = n[1]; d = n[2];
    } else if (n[2] > 1000) {
        y = n[2];
        if (n[1] >= 13) { m = n[0]; d = n[1]; }
        else if (n[0] >= 13) { d = n[0]; m = n[1]; }
        else if (posD < posM) { d = n[0]; m = n[1]; }
        else { m = n[0]; d = n[1]; }
    } else {
        // Without a part above 1000, the format decides which of d, m or y comes first. The order
        // of the remaining two then follows from that first letter alone.
        if (posD < posM && posD < posY) { d = n[0]; m = n[1]; y = n[2]; }
        else if (posM < posD && posM < posY) { m = n[0]; d = n[1]; y = n[2]; }
        else { y = n[0]; m = n[1]; d = n[2]; }
        // only a two-digit year is a year of this or the last century
        if (y >= 0 && y < 100) y += y < 50 ? 2000 : 1900;
    }
    return EncodeDate(y, m, d);
}

bool TryStrToDateFlexible(const QString& text, double& out)
{
    // Any std::exception thrown by the conversion becomes a false result.
    try {
        out = StrToDateFlexible(text);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
