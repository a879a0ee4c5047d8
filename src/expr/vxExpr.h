#pragma once

// The app authors' expression language: a text is parsed once into postfix nodes (Prepare)
// and then evaluated (GetValue). Identifiers that are no function are resolved at parse time,
// through the expression's variables or the identifier callback.
//
// Typical host use, one evaluation after another on one thread:
//     TvxExprEnvironment env;  RegisterExprFunctions(env);  env.SetOnAddVariable(...);
//     TvxRPNExpr expr(&env);   TvxValue v = expr.Evaluate("Qty * 2 > 10");
// An environment is read-only once its functions are registered and may be shared by threads;
// an expression object must not be: each thread (foreground run, background run) keeps its own.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

// Errors of the expression engine ("Unknown ident ...", "Can't calculate ...", "Parameter ...").
class EExprException : public std::runtime_error {
public:
    explicit EExprException(const QString& msg) : std::runtime_error(msg.toStdString()) {}
    QString message() const { return QString::fromUtf8(what()); }
};

// The longest text an expression may build. A length can come from a typed value, and a text
// of billions of characters would exhaust memory rather than fail.
constexpr qint64 kMaxExprTextLength = 10'000'000;
// Raises EExprException when a text of that many characters would pass the limit.
void CheckExprTextLength(qint64 length);

// A value of the language. Dates are day counts from 1899-12-30 with the time as fraction.
class TvxValue {
public:
    enum class Kind { Empty, Text, Number, Integer, Date, Boolean };

    TvxValue() = default;
    static TvxValue Text(const QString& s);
    static TvxValue Number(double d);
    static TvxValue Integer(qint64 i);
    static TvxValue Date(double d);
    static TvxValue Boolean(bool b);

    Kind kind() const { return FKind; }
    bool isEmpty() const { return FKind == Kind::Empty; }
    bool isText() const { return FKind == Kind::Text; }
    // Numbers, whole numbers and dates: the number; Booleans: -1 or 0 (the platform's rule).
    double rawNumber() const;
    qint64 rawInteger() const { return FInt; }
    bool rawBoolean() const { return FBool; }

    // The text form: numbers as FloatToStr, dates as date (and time unless midnight),
    // Booleans "TRUE"/"FALSE", empty "".
    QString toString() const;
    // The platform's variant conversion to a number: texts by the settings' decimal separator,
    // dates as day count, Booleans -1/0, empty 0. Raises EConvertError for other texts.
    double toDouble() const;

    bool operator==(const TvxValue& o) const;

private:
    Kind FKind = Kind::Empty;
    QString FText;
    double FNumber = 0;
    qint64 FInt = 0;
    bool FBool = false;
};

class TvxRPNExpr;
class TvxExprEnvironment;

enum class TRPNObjectType { otOperand, otOperator, otFunction, otDataField, otVariable };

// A node of the postfix list.
class TRPNObject {
public:
    TRPNObject(TvxRPNExpr* owner, TRPNObjectType type) : Owner(owner), FObjectType(type) {}
    virtual ~TRPNObject() = default;
    virtual QString GetString() const = 0;
    // Pulls the values it needs from the nodes before it (TvxRPNExpr::NextValue).
    virtual TvxValue GetValue() = 0;
    virtual int Arity() const { return 0; }
    TRPNObjectType ObjectType() const { return FObjectType; }

    TvxRPNExpr* Owner;
    // Index of the first node of this node's subtree (its leftmost operand).
    int FStart = 0;

protected:
    TRPNObjectType FObjectType;
};

class TRPNOperand : public TRPNObject {
public:
    TRPNOperand(TvxRPNExpr* owner, const TvxValue& v) : TRPNObject(owner, TRPNObjectType::otOperand), Value(v) {}
    QString GetString() const override { return Value.toString(); }
    TvxValue GetValue() override { return Value; }
    TvxValue Value;
};

class TRPNOperator : public TRPNObject {
public:
    TRPNOperator(TvxRPNExpr* owner, int type, const QString& str)
        : TRPNObject(owner, TRPNObjectType::otOperator), OperatorType(type), OperatorStr(str) {}
    QString GetString() const override { return OperatorStr; }
    TvxValue GetValue() override;
    int Arity() const override;
    int OperatorType;
    QString OperatorStr;
};

class TRPNDataField : public TRPNObject {
public:
    TRPNDataField(TvxRPNExpr* owner, const QString& f) : TRPNObject(owner, TRPNObjectType::otDataField), FField(f) {}
    QString GetString() const override { return "[" + FField + "]"; }
    TvxValue GetValue() override;
    QString FField;
};

class TRPNVariable : public TRPNObject {
public:
    TRPNVariable(TvxRPNExpr* owner, const QString& n) : TRPNObject(owner, TRPNObjectType::otVariable), FName(n) {}
    QString GetString() const override { return FName; }
    TvxValue GetValue() override;
    QString FName;
};

// Base of the built-in functions: parameters are fetched from the last to the first,
// converted and checked by their letters (B, D, N, S; A, T, V take anything), then Calc runs.
class TRPNFunction : public TRPNObject {
public:
    TRPNFunction() : TRPNObject(nullptr, TRPNObjectType::otFunction) {}
    QString GetString() const override { return FunctionStr; }
    TvxValue GetValue() override;
    int Arity() const override { return static_cast<int>(Params.size()); }

    virtual void FetchParam(int index);
    virtual TvxValue Calc() = 0;
    virtual QString FunctionName() const = 0;
    virtual QString ParamTypes() const = 0;
    virtual QString Group() const = 0;
    virtual QString ParamNames() const { return {}; }
    virtual QString Description() const { return {}; }
    virtual void CheckParams();

    std::vector<TvxValue> Params;
    QString FunctionStr;
};

struct TRPNVariableItem {
    QString FName;
    TvxValue FValue;
};

class TRPNVariables {
public:
    // Case-insensitive; null when absent.
    TRPNVariableItem* VarByName(const QString& name);
    void Add(const QString& name, const TvxValue& value);
    void Clear() { FItems.clear(); }
    int Count() const { return FItems.size(); }
    TRPNVariableItem& Item(int index) { return FItems[index]; }

private:
    QList<TRPNVariableItem> FItems;
};

// Answers the value of an identifier that is neither a function nor a known variable;
// an empty value means the name is unknown. It may raise its own error.
using TOnAddVariable = std::function<TvxValue(TvxRPNExpr& expr, const QString& name)>;

using TRPNFunctionFactory = std::function<std::unique_ptr<TRPNFunction>()>;

// The function registry (and the default identifier callback of its expressions).
class TvxExprEnvironment {
public:
    virtual ~TvxExprEnvironment() = default;

    // Registers under the function's name; a second registration of a name is ignored.
    void RegisterFunction(const TRPNFunctionFactory& factory);
    template <class T> void RegisterFunction()
    {
        RegisterFunction([] { return std::make_unique<T>(); });
    }
    // A new node of the function called name (any letter case), or null.
    std::unique_ptr<TRPNFunction> FindFunction(TvxRPNExpr* expr, const QString& name) const;
    QStringList FunctionNames() const;

    // Field references have no source in this client: always raises "Can't find DataField ...".
    virtual TvxValue CalcDataField(const QString& name) const;
    QString GetDescription() const { return "vxExpr for Pelmora designer and client"; }

    void SetOnAddVariable(TOnAddVariable cb) { FOnAddVariable = std::move(cb); }
    const TOnAddVariable& OnAddVariable() const { return FOnAddVariable; }

private:
    std::map<QString, TRPNFunctionFactory> FFunctionList;  // by upper-case name
    TOnAddVariable FOnAddVariable;
};

class TvxRPNExpr {
public:
    // Texts longer or nested deeper than this are refused with a clear error.
    static constexpr int MaxNodes = 4000;
    static constexpr int MaxNesting = 200;

    explicit TvxRPNExpr(TvxExprEnvironment* environment = nullptr);
    ~TvxRPNExpr();
    TvxRPNExpr(const TvxRPNExpr&) = delete;
    TvxRPNExpr& operator=(const TvxRPNExpr&) = delete;

    void SetExpression(const QString& text) { FExpression = text; }
    const QString& Expression() const { return FExpression; }
    TvxExprEnvironment* Environment() const { return FEnvironment; }
    // Used instead of the environment's callback when set.
    void SetOnAddVariable(TOnAddVariable cb) { FOnAddVariable = std::move(cb); }
    TRPNVariables& Variables() { return FVariables; }

    // Parses the expression text into the node list (raises EExprException or EConvertError).
    void Prepare();
    // Evaluates the node list ("Expression missing." when it is empty).
    TvxValue GetValue();
    // Clears the variables, sets the text, prepares and evaluates.
    TvxValue Evaluate(const QString& text);
    // Asks the identifier callback again for every variable, in the order the parse met them,
    // so a prepared expression can be evaluated again with current values. An identifier the
    // callback no longer knows raises the parse's "Unknown ident" error.
    void ResolveVariables();

    std::unique_ptr<TRPNVariable> FindVariable(const QString& name);
    // The postfix list as node texts, for diagnostics and tests.
    QStringList Postfix() const;

    // For nodes: the value of the subtree that ends at the current position, moving before it.
    TvxValue NextValue();
    // For nodes: skips the rest of the subtree whose root was at `root` (after an error in it).
    void SkipSubtree(int root);
    int Position() const { return FPosition; }

private:
    friend class TvxRPNParser;
    TvxValue CallOnAddVariable(const QString& name);

    TvxExprEnvironment* FEnvironment;
    QString FExpression;
    int FPosition = -1;
    std::vector<std::unique_ptr<TRPNObject>> FList;
    TRPNVariables FVariables;
    TOnAddVariable FOnAddVariable;
    QChar FDecimalSeparator = '.';
};

// Prepared expressions kept by their text, for a host that evaluates the same texts again and
// again: each text is parsed once and its variables are asked for at every evaluation. Used on
// one thread, like an expression.
class TvxExprCache {
public:
    TvxExprCache(TvxExprEnvironment* environment, TOnAddVariable resolve);
    ~TvxExprCache();
    TvxExprCache(const TvxExprCache&) = delete;
    TvxExprCache& operator=(const TvxExprCache&) = delete;

    // The value of text, as TvxRPNExpr::Evaluate gives it.
    TvxValue Evaluate(const QString& text);

private:
    struct TEntry {
        std::unique_ptr<TvxRPNExpr> Expr;
        bool Busy = false;  // an identifier's value may evaluate the same text again
    };
    TvxExprEnvironment* FEnvironment;
    TOnAddVariable FResolve;
    std::map<QString, TEntry> FEntries;
    unsigned FSettingsGeneration;
};

// The flexible number rule: the rightmost decimal or thousands separator of the settings is the
// decimal mark, the other kind is dropped; then the settings' reading, then "." reading.
// Raises "Invalid number <text>." (std::runtime_error).
double StrToNumberFlexible(const QString& text);
bool TryStrToNumberFlexible(const QString& text, double& out);

// The flexible date rule: three integers split by two equal separators, ordered by their size
// and the short date format. Raises "Cannot find two separators in the string." or a conversion
// error (EConvertError).
double StrToDateFlexible(const QString& text);
bool TryStrToDateFlexible(const QString& text, double& out);
