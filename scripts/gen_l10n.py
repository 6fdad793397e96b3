#!/usr/bin/env python3
"""Turns the text catalogues in src/l10n/*.json into C++.

Usage: gen_l10n.py <catalogue dir> <output dir>

en.json is the template: it names every key, and "@key": {"args": [...]}
gives the argument types ("int" or "text") of a key with arguments. A text
with arguments marks them {1}, {2}, ... ; a plural key is an object with the
forms "zero", "one" and "other". Every other catalogue must give every key
with the same placeholders; the one exception is zh_TW, which inherits the
keys it leaves out from zh. The build fails with a message naming the file
and the key when a catalogue breaks these rules.

Writes app_localizations_gen.h (the table classes) and
app_localizations_gen.cpp (their texts).
"""

import json
import os
import re
import sys

# (file stem, class suffix, locale name, base language or None)
LANGUAGES = [
    ("de", "De", "de", None),
    ("en", "En", "en", None),
    ("es", "Es", "es", None),
    ("fr", "Fr", "fr", None),
    ("ja", "Ja", "ja", None),
    ("ko", "Ko", "ko", None),
    ("zh", "Zh", "zh", None),
    ("zh_TW", "ZhTw", "zh_TW", "zh"),
]

# A language may leave out an argument where its grammar reads better without
# it (Japanese asks "delete this?" without naming the job).
ALLOWED_OMISSIONS = {
    ("ja", "confirmDeleteThisJob"): {1},
}

PLURAL_FORMS = ("zero", "one", "other")

CPP_RESERVED = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor",
    "bool", "break", "case", "catch", "char", "char8_t", "char16_t",
    "char32_t", "class", "compl", "concept", "const", "consteval",
    "constexpr", "constinit", "const_cast", "continue", "co_await",
    "co_return", "co_yield", "decltype", "default", "delete", "do", "double",
    "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false",
    "float", "for", "friend", "goto", "if", "import", "inline", "int", "long",
    "module", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
    "nullptr", "operator", "or", "or_eq", "private", "protected", "public",
    "register", "reinterpret_cast", "requires", "return", "short", "signed",
    "sizeof", "static", "static_assert", "static_cast", "struct", "switch",
    "template", "this", "thread_local", "throw", "true", "try", "typedef",
    "typeid", "typename", "union", "unsigned", "using", "virtual", "void",
    "volatile", "wchar_t", "while", "xor", "xor_eq",
    # Qt keyword macros and glibc macros that would clash with a member name.
    "emit", "signals", "slots", "foreach", "forever", "major", "minor",
    "unix", "linux",
}

PLACEHOLDER = re.compile(r"\{(\d+)\}")


class CatalogueError(Exception):
    pass


def method_name(key):
    return key + "_" if key in CPP_RESERVED else key


def cpp_string(text):
    """A UTF-16 literal; non-ASCII is escaped so the source encoding never matters."""
    out = []
    for ch in text:
        code = ord(ch)
        if ch == "\\":
            out.append("\\\\")
        elif ch == '"':
            out.append('\\"')
        elif ch == "\n":
            out.append("\\n")
        elif ch == "\t":
            out.append("\\t")
        elif ch == "?":
            out.append("\\?")  # keeps "??x" from ever reading as a trigraph
        elif 0x20 <= code < 0x7F:
            out.append(ch)
        elif code < 0x20 or code == 0x7F:
            out.append("\\x%02x\"u\"" % code)
        elif code <= 0xFFFF:
            out.append("\\u%04X" % code)
        else:
            out.append("\\U%08X" % code)
    return 'u"' + "".join(out) + '"'


def split_template(text):
    """Splits "a {1} b" into ["a ", 1, " b"], dropping empty pieces."""
    pieces = []
    pos = 0
    for m in PLACEHOLDER.finditer(text):
        if m.start() > pos:
            pieces.append(text[pos:m.start()])
        pieces.append(int(m.group(1)))
        pos = m.end()
    if pos < len(text):
        pieces.append(text[pos:])
    return pieces


def placeholders(text):
    return {int(n) for n in PLACEHOLDER.findall(text)}


def load(path):
    try:
        with open(path, encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, json.JSONDecodeError) as e:
        raise CatalogueError("%s: cannot read: %s" % (path, e))
    if not isinstance(data, dict):
        raise CatalogueError("%s: the top level must be an object" % path)
    return data


def english_keys(path, en):
    """Returns {key: arg types or None} in the order of en.json."""
    keys = {}
    for key, value in en.items():
        if key.startswith("@"):
            continue
        if not re.fullmatch(r"[a-z][A-Za-z0-9]*", key):
            raise CatalogueError("%s: key %r is not a lowerCamelCase name" % (path, key))
        meta = en.get("@" + key)
        args = None
        if meta is not None:
            args = meta.get("args") if isinstance(meta, dict) else None
            if not isinstance(args, list) or not args or any(a not in ("int", "text") for a in args):
                raise CatalogueError('%s: "@%s" needs "args": a list of "int"/"text"' % (path, key))
        if isinstance(value, dict):
            if args is None or len(args) != 1 or args[0] != "int":
                raise CatalogueError("%s: plural key %s needs exactly one int argument" % (path, key))
        elif not isinstance(value, str):
            raise CatalogueError("%s: %s must be a string or a plural object" % (path, key))
        keys[key] = args
    for key in en:
        if key.startswith("@") and not key.startswith("@@") and key[1:] not in keys:
            raise CatalogueError("%s: metadata %s has no key" % (path, key))
    return keys


def check_text(path, stem, key, text, expected, arity):
    if not isinstance(text, str):
        raise CatalogueError("%s: %s must be a string" % (path, key))
    if text == "":
        raise CatalogueError("%s: %s is empty" % (path, key))
    found = placeholders(text)
    stray = {n for n in found if n < 1 or n > arity}
    if stray:
        raise CatalogueError("%s: %s uses {%s}, but the key takes %d argument(s)"
                             % (path, key, "}, {".join(map(str, sorted(stray))), arity))
    missing = expected - found - ALLOWED_OMISSIONS.get((stem, key), set())
    extra = found - expected
    if missing or extra:
        raise CatalogueError("%s: %s has placeholders {%s}; English has {%s}"
                             % (path, key, ",".join(map(str, sorted(found))),
                                ",".join(map(str, sorted(expected)))))


def check_catalogue(path, stem, locale, data, en, keys):
    declared = data.get("@@locale")
    if declared is not None and declared != locale:
        raise CatalogueError('%s: "@@locale" is %r, expected %r' % (path, declared, locale))
    for key in data:
        if key.startswith("@"):
            continue
        if key not in keys:
            raise CatalogueError("%s: key %s is not in en.json" % (path, key))
    if stem != "zh_TW":
        missing = [k for k in keys if k not in data]
        if missing:
            raise CatalogueError("%s: missing %d key(s): %s" % (path, len(missing), ", ".join(missing)))
    for key, args in keys.items():
        if key not in data:
            continue
        arity = len(args) if args else 0
        value, model = data[key], en[key]
        if isinstance(model, dict):
            if not isinstance(value, dict) or set(value) != set(PLURAL_FORMS):
                raise CatalogueError('%s: plural key %s needs exactly the forms "zero", "one", "other"'
                                     % (path, key))
            for form in PLURAL_FORMS:
                check_text(path, stem, "%s.%s" % (key, form), value[form],
                           placeholders(model[form]), arity)
        else:
            check_text(path, stem, key, value, placeholders(model), arity)


def params(args, used):
    out = []
    for i, kind in enumerate(args or [], start=1):
        name = "a%d" % i if i in used else ""
        out.append(("qint64 " if kind == "int" else "const QString& ") + name)
    return ", ".join(p.rstrip() for p in out)


def expression(text, args):
    parts = []
    for piece in split_template(text):
        if isinstance(piece, int):
            parts.append("QString::number(a%d)" % piece if args[piece - 1] == "int" else "a%d" % piece)
        else:
            parts.append("QStringLiteral(%s)" % cpp_string(piece))
    if not parts:
        return "QString()"
    if len(parts) == 1 and parts[0].startswith("a"):
        return "QString(%s)" % parts[0]
    return " + ".join(parts)


def used_args(value):
    texts = value.values() if isinstance(value, dict) else [value]
    used = set()
    for t in texts:
        used |= placeholders(t)
    return used


def signature(key, args, used, owner=None):
    name = method_name(key)
    qualified = "%s::%s" % (owner, name) if owner else name
    return "QString %s(%s) const" % (qualified, params(args, used))


def generate_header(keys, classes):
    out = []
    w = out.append
    w("// Generated from src/l10n/*.json by scripts/gen_l10n.py. Do not edit.")
    w("#pragma once")
    w("")
    w("#include <QList>")
    w("#include <QObject>")
    w("#include <QString>")
    w("#include <QStringList>")
    w("")
    w("#include <utility>")
    w("")
    w("// The table of every user-visible text, one operation per key. Arguments")
    w("// are inserted exactly as given (never interpreted), integers as plain")
    w("// decimal digits.")
    w("class AppLocalizations {")
    w("public:")
    w("    explicit AppLocalizations(QString localeName) : localeName(std::move(localeName)) {}")
    w("    virtual ~AppLocalizations() = default;")
    w("    AppLocalizations(const AppLocalizations&) = delete;")
    w("    AppLocalizations& operator=(const AppLocalizations&) = delete;")
    w("")
    w("    // The table of the current language; the context is accepted for")
    w("    // symmetry with the screens that call it and is not consulted.")
    w("    static const AppLocalizations& of(const QObject* context = nullptr);")
    w("")
    w("    const QString localeName;")
    w("")
    for key, args in keys.items():
        w("    virtual %s = 0;" % signature(key, args, set(range(1, len(args or []) + 1))))
    w("};")
    w("")
    for suffix, base, own in classes:
        cls = "AppLocalizations" + suffix
        w("class %s : public %s {" % (cls, base))
        w("public:")
        w('    explicit %s(QString localeName = QStringLiteral(%s)) : %s(std::move(localeName)) {}'
          % (cls, cpp_string(own["locale"]), base))
        w("")
        for key in own["keys"]:
            args = keys[key]
            w("    %s override;" % signature(key, args, set(range(1, len(args or []) + 1))))
        w("};")
        w("")
    w("namespace app_localizations {")
    w("")
    w("// Every key name, in the catalogue's order.")
    w("const QStringList& keyNames();")
    w("")
    w("// Argument types per key: \"int\" or \"text\"; empty for a constant text.")
    w("QStringList argumentTypes(const QString& key);")
    w("")
    w("// Calls every operation of the table: argument i is intArgs[i] or")
    w("// textArgs[i] after its type. A plural key yields the entries")
    w("// \"<key>#0\", \"<key>#1\" and \"<key>#n\" (n being intArgs[0]).")
    w("QList<std::pair<QString, QString>> renderAllKeys(const AppLocalizations& table,")
    w("                                                 const QList<qint64>& intArgs,")
    w("                                                 const QStringList& textArgs);")
    w("")
    w("}  // namespace app_localizations")
    return "\n".join(out) + "\n"


def generate_source(keys, classes, catalogues):
    out = []
    w = out.append
    w("// Generated from src/l10n/*.json by scripts/gen_l10n.py. Do not edit.")
    w('#include "l10n/app_localizations_gen.h"')
    w("")
    for suffix, base, own in classes:
        cls = "AppLocalizations" + suffix
        data = catalogues[own["stem"]]
        for key in own["keys"]:
            args = keys[key]
            value = data[key]
            used = used_args(value)
            w("%s" % signature(key, args, used, cls))
            w("{")
            if isinstance(value, dict):
                # Zero and one are their own forms in every language; the
                # languages here have no further category among the forms
                # present, so every other count reads the other form.
                w("    if (a1 == 0)")
                w("        return %s;" % expression(value["zero"], args))
                w("    if (a1 == 1)")
                w("        return %s;" % expression(value["one"], args))
                w("    return %s;" % expression(value["other"], args))
            else:
                w("    return %s;" % expression(value, args))
            w("}")
            w("")
    w("namespace app_localizations {")
    w("")
    w("const QStringList& keyNames()")
    w("{")
    w("    static const QStringList names{")
    for key in keys:
        w("        QStringLiteral(%s)," % cpp_string(key))
    w("    };")
    w("    return names;")
    w("}")
    w("")
    w("QStringList argumentTypes(const QString& key)")
    w("{")
    for key, args in keys.items():
        if args:
            w("    if (key == QLatin1String(%s))" % json.dumps(key))
            w("        return {%s};" % ", ".join("QStringLiteral(%s)" % cpp_string(a) for a in args))
    w("    return {};")
    w("}")
    w("")
    w("QList<std::pair<QString, QString>> renderAllKeys(const AppLocalizations& t,")
    w("                                                 const QList<qint64>& intArgs,")
    w("                                                 const QStringList& textArgs)")
    w("{")
    w("    QList<std::pair<QString, QString>> out;")
    w("    out.reserve(%d);" % (len(keys) + 2 * sum(1 for k in keys if isinstance(catalogues['en'][k], dict))))
    for key, args in keys.items():
        name = method_name(key)
        if isinstance(catalogues["en"][key], dict):
            w('    out.append({QStringLiteral("%s#0"), t.%s(0)});' % (key, name))
            w('    out.append({QStringLiteral("%s#1"), t.%s(1)});' % (key, name))
            w('    out.append({QStringLiteral("%s#n"), t.%s(intArgs.value(0))});' % (key, name))
            continue
        call_args = ", ".join(("intArgs.value(%d)" if a == "int" else "textArgs.value(%d)") % i
                              for i, a in enumerate(args or []))
        w('    out.append({QStringLiteral("%s"), t.%s(%s)});' % (key, name, call_args))
    w("    return out;")
    w("}")
    w("")
    w("}  // namespace app_localizations")
    return "\n".join(out) + "\n"


def write(path, text):
    # Always rewritten: the build compares the outputs' time with the inputs'.
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(tmp, path)


def main(argv):
    if len(argv) != 3:
        print("usage: gen_l10n.py <catalogue dir> <output dir>", file=sys.stderr)
        return 2
    src, dst = argv[1], argv[2]
    try:
        en_path = os.path.join(src, "en.json")
        en = load(en_path)
        keys = english_keys(en_path, en)
        catalogues = {"en": en}
        for stem, _, locale, _ in LANGUAGES:
            if stem == "en":
                continue
            path = os.path.join(src, stem + ".json")
            if not os.path.exists(path):
                raise CatalogueError("%s: missing" % path)
            data = load(path)
            check_catalogue(path, stem, locale, data, en, keys)
            catalogues[stem] = data
        known = {stem for stem, _, _, _ in LANGUAGES}
        for name in sorted(os.listdir(src)):
            if name.endswith(".json") and name[:-5] not in known:
                raise CatalogueError("%s: not a supported language" % os.path.join(src, name))
    except CatalogueError as e:
        print("gen_l10n: error: %s" % e, file=sys.stderr)
        return 1

    suffixes = {stem: suffix for stem, suffix, _, _ in LANGUAGES}
    classes = []
    for stem, suffix, locale, base_stem in LANGUAGES:
        base = "AppLocalizations" + (suffixes[base_stem] if base_stem else "")
        own = [k for k in keys if k in catalogues[stem]]
        classes.append((suffix, base, {"stem": stem, "locale": locale, "keys": own}))
    # A class may only derive from one declared before it; bases come first.
    ordered = sorted(classes, key=lambda c: c[1] != "AppLocalizations")

    os.makedirs(dst, exist_ok=True)
    write(os.path.join(dst, "app_localizations_gen.h"), generate_header(keys, ordered))
    write(os.path.join(dst, "app_localizations_gen.cpp"),
                     generate_source(keys, ordered, catalogues))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
