#!/usr/bin/env python3
"""Checks the Group Policy template against itself and against the program.

  check_policies.py ADMX POLICY_HEADER ADML...

Every string, presentation, category and supported-on reference resolves in every ADML; every
language carries the same string and presentation ids as the first (en-US), with presentations of
the same controls, and its strings are its own (not blank); every presentation shows an element of
its policy; the template uses only its own namespace; the registry key and value names
are the ones the program reads (the constants of POLICY_HEADER), with the values the program takes.
Prints each check; exits 1 if any fails.
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

NS = {"p": "http://schemas.microsoft.com/GroupPolicy/2006/07/PolicyDefinitions"}
failures = 0


def check(what, ok, detail=""):
    global failures
    print(f"{'ok  ' if ok else 'FAIL'} {what}" + ("" if ok else f": {detail}"))
    failures += 0 if ok else 1


def header_constants(path):
    """The wide-string and number constants of the program's policy header."""
    text = open(path, encoding="utf-8").read()
    strings = {name: value.replace("\\\\", "\\")
               for name, value in re.findall(r'inline constexpr wchar_t (\w+)\[\] = L"([^"]*)";', text)}
    numbers = {name: int(value) for name, value in re.findall(r"inline constexpr std::size_t (\w+) = (\d+);", text)}
    return strings, numbers


def refs(text, kind):
    return re.findall(r"\$\(" + kind + r"\.([^)]+)\)", text)


def language(path):
    """The culture folder's name: policies/ja-JP/Tessel.adml -> ja-JP."""
    return os.path.basename(os.path.dirname(path))


def presentation_shape(presentation):
    """The controls a presentation shows, in order, with the element each one shows."""
    return [(c.tag, c.get("refId"), [g.tag for g in c]) for c in presentation]


def check_language(admx_text, adml_path, reference):
    """One ADML against the ADMX and against the reference language's ids and controls."""
    name = language(adml_path)
    adml = ET.parse(adml_path).getroot()
    strings = {s.get("id"): (s.text or "") for s in adml.findall("p:resources/p:stringTable/p:string", NS)}
    presentations = {p.get("id"): p for p in adml.findall("p:resources/p:presentationTable/p:presentation", NS)}
    missing = sorted(set(refs(admx_text, "string")) - set(strings))
    check(f"{name}: every $(string.…) of the ADMX resolves", not missing, missing)
    missing = sorted(set(refs(admx_text, "presentation")) - set(presentations))
    check(f"{name}: every $(presentation.…) of the ADMX resolves", not missing, missing)
    blank = sorted(i for i, text in strings.items() if not text.strip())
    check(f"{name}: no blank string", not blank, blank)
    if reference is not None:
        ref_strings, ref_presentations = reference
        check(f"{name}: the same string ids as {language(sys.argv[3])}", set(strings) == set(ref_strings),
              sorted(set(strings) ^ set(ref_strings)))
        shapes = {i: presentation_shape(p) for i, p in presentations.items()}
        ref_shapes = {i: presentation_shape(p) for i, p in ref_presentations.items()}
        check(f"{name}: the same presentations, with the same controls", shapes == ref_shapes, (shapes, ref_shapes))
    return strings, presentations


def main():
    admx_path, header_path, adml_path = sys.argv[1:4]
    admx_text = open(admx_path, encoding="utf-8").read()
    admx = ET.parse(admx_path).getroot()
    strings, numbers = header_constants(header_path)
    string_ids, presentations = check_language(admx_text, adml_path, None)
    for other in sys.argv[4:]:
        check_language(admx_text, other, (string_ids, presentations))

    targets = admx.findall("p:policyNamespaces/p:target", NS)
    check("one target namespace of its own", len(targets) == 1 and targets[0].get("namespace") == "TAVRO.Policies.Tessel",
          [t.attrib for t in targets])
    check("no other namespace used", not admx.findall("p:policyNamespaces/p:using", NS))

    unused = sorted(set(string_ids) - set(refs(admx_text, "string")))
    check("every ADML string is used", not unused, unused)

    categories = {c.get("name") for c in admx.findall("p:categories/p:category", NS)}
    parents = [r.get("ref") for r in admx.iter(f"{{{NS['p']}}}parentCategory")]
    check("every parent category is defined here", parents and all(r in categories for r in parents), parents)
    supported = {d.get("name") for d in admx.findall("p:supportedOn/p:definitions/p:definition", NS)}
    supported_refs = [s.get("ref") for s in admx.findall("p:policies/p:policy/p:supportedOn", NS)]
    check("every supported-on reference is defined here", supported_refs and all(r in supported for r in supported_refs),
          supported_refs)

    policies = {p.get("name"): p for p in admx.findall("p:policies/p:policy", NS)}
    check("three policies", sorted(policies) == ["FnKeyMode", "ShowFirmwareErrors", "SupportUrl"], sorted(policies))
    key = strings.get("kPolicyKey")
    for name, policy in policies.items():
        check(f"{name}: machine policy under the key the program reads ({key})",
              policy.get("class") == "Machine" and policy.get("key") == key, policy.attrib)
        presentation = re.findall(r"\$\(presentation\.([^)]+)\)", policy.get("presentation", ""))
        if presentation:
            element_ids = {e.get("id") for e in policy.find("p:elements", NS)}
            shown = {c.get("refId") for c in presentations[presentation[0]]}
            check(f"{name}: its presentation shows its elements", shown == element_ids, (shown, element_ids))

    mode = policies["FnKeyMode"].find("p:elements/p:enum", NS)
    check("FnKeyMode: the value the program reads", mode is not None and mode.get("valueName") == strings.get("kPolicyFnKeyMode"),
          mode.attrib if mode is not None else None)
    items = {i.get("displayName"): i.find("p:value/p:decimal", NS).get("value") for i in mode.findall("p:item", NS)}
    check("FnKeyMode: 1 special function mode, 0 standard F1-F12 mode",
          items == {"$(string.FnKeyMode_Special)": "1", "$(string.FnKeyMode_Standard)": "0"}, items)
    errors = policies["ShowFirmwareErrors"]
    check("ShowFirmwareErrors: the value the program reads, 1 enabled, 0 disabled",
          errors.get("valueName") == strings.get("kPolicyShowFirmwareErrors")
          and errors.find("p:enabledValue/p:decimal", NS).get("value") == "1"
          and errors.find("p:disabledValue/p:decimal", NS).get("value") == "0", errors.attrib)
    url = policies["SupportUrl"].find("p:elements/p:text", NS)
    check("SupportUrl: the value the program reads, as long as it takes",
          url is not None and url.get("valueName") == strings.get("kPolicySupportUrl")
          and url.get("maxLength") == str(numbers.get("kMaxSupportUrlLength")) and url.get("expandable") is None,
          url.attrib if url is not None else None)

    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
