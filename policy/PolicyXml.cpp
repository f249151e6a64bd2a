// A policy file read by expat: <policy> elements nesting <rule> elements and policies.
#include "Fields.h"

#include <expat.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace wavpeek::policy {

namespace {

// A policy file is written by hand or by a tool: anything larger, or nested deeper, is not one.
constexpr std::size_t SizeLimit = 16 << 20;
// The most policies open at once; StartPolicy refuses the next one beyond it.
constexpr std::size_t DepthLimit = 64;

// Lets a unique_ptr free the expat parser on every exit from ParsePolicy, including a throw.
struct TParserFree {
    void operator()(XML_Parser Parser) const { XML_ParserFree(Parser); }
};

// The state that expat's three handlers share through the parser's user data.
struct TReading {
    XML_Parser Parser = nullptr;
    std::optional<TPolicy> Top;
    // These point into Top and into parents' Policies vectors. A parent gains a new child only
    // after the previous one has closed, so a reallocation never moves a policy that is still
    // open.
    std::vector<TPolicy*> Open;  // the policies being read, innermost last
    // Elements inside a rule are skipped, so no second rule is added to the vector while this
    // pointer is in use.
    TRule* Rule = nullptr;       // the rule whose text is being read
    std::size_t Skipped = 0;     // depth inside elements we do not read
    bool InDescription = false;
    std::string Error;
};

// Expat passes the attributes as name/value pairs ending in a null; a missing attribute gives an
// empty view.
std::string_view Attribute(const XML_Char** Attributes, std::string_view Name)
{
    for (const XML_Char** A = Attributes; *A != nullptr; A += 2)
        if (Name == A[0])
            return A[1];
    return {};
}

// A missing level reads as "fail", the default.
TLevel LevelOf(std::string_view Text)
{
    if (Text == "warn")
        return TLevel::Warn;
    if (Text == "info")
        return TLevel::Info;
    if (Text.empty() || Text == "fail")
        return TLevel::Fail;
    throw EPolicyError("the level \"" + std::string(Text) + "\" is not fail, warn or info");
}

TOperator OperatorOf(std::string_view Text)
{
    static constexpr std::pair<std::string_view, TOperator> Operators[] = {
        {"=", TOperator::Equal},
        {"!=", TOperator::NotEqual},
        {"<", TOperator::Less},
        {"<=", TOperator::LessEqual},
        {">", TOperator::Greater},
        {">=", TOperator::GreaterEqual},
        {"exists", TOperator::Exists},
        {"must not exist", TOperator::MustNotExist},
        {"starts with", TOperator::StartsWith},
        {"must not start with", TOperator::MustNotStartWith},
    };
    if (Text.empty())  // the archive tools read a rule without one as "exists"
        return TOperator::Exists;
    for (const auto& [Name, Operator] : Operators)
        if (Name == Text)
            return Operator;
    throw EPolicyError("the operator \"" + std::string(Text) + "\" is not one of =, !=, <, <=, >, >=, exists, " +
                       "must not exist, starts with, must not start with");
}

int LineOf(const TReading& R)
{
    return static_cast<int>(XML_GetCurrentLineNumber(R.Parser));
}

// Nested policies are checked against DepthLimit before anything else. A policy needs type "and"
// or "or", and a missing type is an error. Each child is recorded in the parent's Order as false,
// so the document's interleaving of rules and policies is kept.
void StartPolicy(TReading& R, const XML_Char** Attributes)
{
    if (R.Open.size() >= DepthLimit)
        throw EPolicyError("policies nested more than " + std::to_string(DepthLimit) + " deep");
    if (R.Top && R.Open.empty())
        throw EPolicyError("a second top-level policy");
    TPolicy Policy;
    Policy.Name = Attribute(Attributes, "name");
    const std::string_view Type = Attribute(Attributes, "type");
    if (Type != "and" && Type != "or")
        throw EPolicyError("the policy type \"" + std::string(Type) + "\" is not and or or");
    Policy.Or = Type == "or";
    Policy.Level = LevelOf(Attribute(Attributes, "level"));
    Policy.Line = LineOf(R);
    if (R.Open.empty()) {
        R.Top = std::move(Policy);
        R.Open.push_back(&*R.Top);
        return;
    }
    TPolicy& Parent = *R.Open.back();
    Parent.Policies.push_back(std::move(Policy));
    Parent.Order.push_back(false);
    R.Open.push_back(&Parent.Policies.back());
}

void StartRule(TReading& R, const XML_Char** Attributes)
{
    TRule Rule;
    Rule.Name = Attribute(Attributes, "name");
    Rule.Field = Attribute(Attributes, "value");
    Rule.TrackType = Attribute(Attributes, "tracktype");
    Rule.Occurrence = Attribute(Attributes, "occurrence");
    Rule.Operator = OperatorOf(Attribute(Attributes, "operator"));
    Rule.Level = LevelOf(Attribute(Attributes, "level"));
    // With a non-empty scope, Ref keeps its default Id of -1, so the rule is reported as not
    // evaluated; any EPolicyError from Resolve reaches OnStart's catch.
    Rule.Line = LineOf(R);
    // A rule on the byte-level trace rather than the fields is one we never evaluate.
    if (Attribute(Attributes, "scope").empty())
        Rule.Ref = detail::Resolve(Rule.TrackType, Rule.Occurrence, Rule.Field);
    TPolicy& Parent = *R.Open.back();
    Parent.Rules.push_back(std::move(Rule));
    Parent.Order.push_back(true);
    R.Rule = &Parent.Rules.back();
}

void OnStart(void* Data, const XML_Char* Name, const XML_Char** Attributes)
{
    auto& R = *static_cast<TReading*>(Data);
    // After the first error nothing more is read, so R.Error keeps the first message.
    if (!R.Error.empty())
        return;
    try {
        const std::string_view Element = Name;
        // Three cases are skipped: anything nested in a skipped element, anything inside a rule
        // (so a rule's value is only its own text), and anything at top level once the top policy
        // has been read.
        if (R.Skipped != 0 || R.Rule != nullptr || (R.Open.empty() && Element != "policy" && R.Top)) {
            ++R.Skipped;
        } else if (Element == "policy") {
            StartPolicy(R, Attributes);
        } else if (R.Open.empty()) {
            throw EPolicyError("the document's element is <" + std::string(Element) + ">, not <policy>");
        } else if (Element == "rule") {
            StartRule(R, Attributes);
        } else {
            // Other elements inside a policy are skipped along with their content; only
            // <description> is marked, so its direct text can be kept.
            R.InDescription = Element == "description";
            ++R.Skipped;
        }
    } catch (const EPolicyError& E) {
        // Every message from the handlers gains the line where it arose, and stopping the parser
        // makes XML_Parse return an error status.
        R.Error = "line " + std::to_string(LineOf(R)) + ": " + E.what();
        XML_StopParser(R.Parser, XML_FALSE);
    }
}

void OnEnd(void* Data, const XML_Char*)
{
    auto& R = *static_cast<TReading*>(Data);
    // Undoes OnStart in the same order of priority: skipped depth first, then the open rule, then
    // the innermost policy.
    if (R.Skipped != 0) {
        if (--R.Skipped == 0)
            R.InDescription = false;
    } else if (R.Rule != nullptr) {
        R.Rule = nullptr;
    } else if (!R.Open.empty()) {
        R.Open.pop_back();
    }
}

void OnText(void* Data, const XML_Char* Text, int Length)
{
    auto& R = *static_cast<TReading*>(Data);
    // Expat may deliver one text in several pieces, so each piece is appended.
    if (R.Rule != nullptr && R.Skipped == 0)
        R.Rule->Requested.append(Text, static_cast<std::size_t>(Length));
    else if (R.InDescription && R.Skipped == 1 && !R.Open.empty())
        R.Open.back()->Description.append(Text, static_cast<std::size_t>(Length));
}

}  // namespace

TPolicy ParsePolicy(std::string_view Xml)
{
    if (Xml.size() > SizeLimit)
        throw EPolicyError("larger than " + std::to_string(SizeLimit >> 20) + " MiB: not a policy");
    std::unique_ptr<XML_ParserStruct, TParserFree> Parser(XML_ParserCreate("UTF-8"));
    if (!Parser)
        throw std::bad_alloc();
    TReading R;
    R.Parser = Parser.get();
    XML_SetUserData(R.Parser, &R);
    XML_SetElementHandler(R.Parser, OnStart, OnEnd);
    XML_SetCharacterDataHandler(R.Parser, OnText);
    // The whole text is parsed in one final call; the size limit keeps its length within int.
    const XML_Status Status = XML_Parse(R.Parser, Xml.data(), static_cast<int>(Xml.size()), XML_TRUE);
    // The handler's message is checked first: after XML_StopParser, Status is an error too, but a
    // less precise one.
    if (!R.Error.empty())
        throw EPolicyError(R.Error);
    if (Status != XML_STATUS_OK)
        throw EPolicyError("line " + std::to_string(XML_GetCurrentLineNumber(R.Parser)) + ": " +
                           XML_ErrorString(XML_GetErrorCode(R.Parser)));
    if (!R.Top)
        throw EPolicyError("no <policy> element");
    return std::move(*R.Top);
}

TPolicy ReadPolicy(const std::string& FileName)
{
    const auto Fail = [&](int Error) { throw EPolicyUnreadable(FileName + ": " + std::strerror(Error)); };
    const int Fd = ::open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
        Fail(errno);
    std::string Text;
    struct stat Status {};
    // Anything other than a regular file is refused with EISDIR before any read.
    int Error = ::fstat(Fd, &Status) != 0 ? errno : S_ISREG(Status.st_mode) ? 0 : EISDIR;
    char Block[65536];
    // Reading stops once the text passes the limit, at most one block beyond it, so ParsePolicy
    // rejects it as too large without the whole file being read.
    while (Error == 0 && Text.size() <= SizeLimit) {
        const ssize_t Got = ::read(Fd, Block, sizeof Block);
        if (Got < 0 && errno == EINTR)
            continue;
        if (Got < 0)
            Error = errno;
        if (Got <= 0)
            break;
        Text.append(Block, static_cast<std::size_t>(Got));
    }
    ::close(Fd);
    if (Error != 0)
        Fail(Error);
    // Parse errors are re-thrown with the file name as a plain EPolicyError; only open and read
    // failures are EPolicyUnreadable.
    try {
        return ParsePolicy(Text);
    } catch (const EPolicyError& E) {
        throw EPolicyError(FileName + ": " + E.what());
    }
}

}  // namespace wavpeek::policy
