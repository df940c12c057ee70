// Prints the modules' parameter tables as JSON on standard output: every parameter in host order with
// its name, kind, range and default, and every pedal and effect with its controls in update order and
// its face (knobs, then switches). check_generators.py holds the Python generators against it.
#include "processor/ParameterTables.h"

#include <cstdio>
#include <string>

namespace
{
namespace tables = zalmor::parameters;

// Escapes just the quote and the backslash, so a"b becomes "a\"b". The text must not be null and
// must hold no control characters, which JSON wants escaped too.
std::string quoted (const char* text)
{
    std::string out = "\"";
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (*c == '"' || *c == '\\')
            out += '\\';
        out += *c;
    }
    return out + "\"";
}

// There is no default case, so a compiler that checks enum switches can point out a kind added
// without a name here.
const char* kindName (tables::Kind kind)
{
    switch (kind)
    {
        case tables::Kind::real:    return "float";
        case tables::Kind::toggle:  return "bool";
        case tables::Kind::integer: return "int";
        case tables::Kind::choice:  return "choice";
    }
    return "";
}

// Nine significant digits bring any finite float back exactly when read again; 0.1f prints as
// 0.100000001.
std::string number (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (value));
    return text;
}

// An index for which controlId gives null is left out. The comma therefore depends on whether an
// id has been written, not on i: a null followed by two ids still starts without a comma.
std::string idList (const tables::ModuleTable& table, const int* indices, std::size_t count)
{
    std::string out = "[";
    bool first = true;
    for (std::size_t i = 0; i < count; ++i)
        if (const char* id = tables::controlId (table, indices[i]))
        {
            out += (first ? "" : ", ") + quoted (id);
            first = false;
        }
    return out + "]";
}

// The controls are listed in table order and none is skipped, so here the index can decide the
// comma. The knobs and switches are indices that idList resolves through the same table.
std::string module (const tables::ModuleTable& table)
{
    std::string controls = "[";
    for (int i = 0; i < table.numControls(); ++i)
        controls += (i > 0 ? ", " : "") + quoted (table.controls[static_cast<std::size_t> (i)].id);
    controls += "]";
    return "{\"name\": " + quoted (table.name) + ", \"on\": " + quoted (table.on.id) + ", \"controls\": " + controls
         + ", \"knobs\": " + idList (table, table.face.knobs.data(), table.face.knobs.size())
         + ", \"switches\": " + idList (table, table.face.switches.data(), table.face.switches.size()) + "}";
}
} // namespace

int main()
{
    std::string out = "{\n  \"parameters\": [\n";
    for (std::size_t i = 0; i < tables::hostOrder.size(); ++i)
    {
        // hostOrder supplies the sequence; the details of each parameter are looked up from its
        // entry.
        const auto spec = tables::find (tables::hostOrder[i]);
        out += "    {\"id\": " + quoted (spec.id) + ", \"name\": " + quoted (spec.name) + ", \"kind\": \""
             + kindName (spec.kind) + "\", \"minimum\": " + number (spec.minimum) + ", \"maximum\": "
             + number (spec.maximum) + ", \"interval\": " + number (spec.interval) + ", \"default\": "
             + number (spec.defaultValue) + ", \"skew\": " + number (spec.skew) + ", \"choices\": [";
        // A parameter with no choices still gets an empty list, so every entry has the same keys
        // for the reader.
        for (int c = 0; c < spec.numChoices; ++c)
            out += (c > 0 ? ", " : "") + quoted (spec.choices[c]);
        out += "]}";
        // JSON allows no comma after the last entry. Comparing i + 1 with the size also avoids
        // subtracting from an unsigned size.
        out += i + 1 < tables::hostOrder.size() ? ",\n" : "\n";
    }
    out += "  ],\n  \"pedals\": [\n";
    for (std::size_t i = 0; i < tables::pedals.size(); ++i)
        out += "    " + module (*tables::pedals[i]) + (i + 1 < tables::pedals.size() ? ",\n" : "\n");
    out += "  ],\n  \"effects\": [\n";
    for (std::size_t i = 0; i < tables::effects.size(); ++i)
        out += "    " + module (*tables::effects[i]) + (i + 1 < tables::effects.size() ? ",\n" : "\n");
    out += "  ]\n}\n";
    // The document is written in one go once it is complete.
    std::fputs (out.c_str(), stdout);
    return 0;
}
