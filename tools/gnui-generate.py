#!/usr/bin/env python3
"""Writes an interface definition (".gnui", an XML property list) from a
compact description.

A description holds one object per line; indentation nests views in their
window or superview, items in their menu, a submenu in its item and bindings
in their association. Lines:

    owner CLASS                              the "Files Owner" placeholder (optional)
    window NAME [key=value ...]              a window with a root view
    view NAME : CLASS [key=value ...]        a subview of the enclosing view
    pane NAME [key=value ...]                a pane of the enclosing split view; the
                                             view under it is the pane's and the split view's
    tab NAME [key=value ...]                 an item of the enclosing tab view; the view
                                             under it is the item's page (the tab view
                                             puts the selected page in place itself)
    column NAME [: CLASS] [key=value ...]    a column of the enclosing table view
    group NAME [: CLASS] [key=value ...]     a display group
    association NAME : CLASS [key=value ...] an association
      bind ASPECT GROUP [KEY]                one of its bindings
    menu NAME [key=value ...]                a menu; under an item, its submenu
      item NAME [key=value ...]              an item of the enclosing menu
    object NAME : CLASS [key=value ...]      any other top-level object
    outlet NAME.key = NAME [deferred]        an outlet ("deferred": not established)

A NAME of "-" leaves the object unnamed. Values: "text" (a string), YES or
NO, numbers, "a,b" (a size or point), "a,b,c,d" (a rectangle), @NAME (a
reference; @owner is the owner). "#" starts a comment line.

Options: --older writes the older form (class descriptions in the document,
bindings as a dictionary); --reverse writes the elements after the first in
reverse order, for readers that must resolve references by "@id".
"""

import argparse
import plistlib
import re
import sys


class DefinitionError(Exception):
    pass


class Element:
    def __init__(self, identifier, isa):
        self.values = {"@id": identifier, "@isa": isa}

    @property
    def identifier(self):
        return self.values["@id"]


class Writer:
    def __init__(self, older):
        self.older = older
        self.elements = []
        self.names = {}
        self.document = self.add("GNUIDesignerDoc")
        self.root_objects = []
        self.connections = []
        self.owner = None

    def add(self, isa):
        element = Element(len(self.elements) + 1, isa)
        self.elements.append(element)
        return element

    def name(self, element, name):
        if name == "-":
            return
        if name in self.names:
            raise DefinitionError(f"the name {name} is used twice")
        self.names[name] = element
        element.values["UIDObjectName"] = name

    def lookup(self, name):
        if name == "owner":
            if not self.owner:
                raise DefinitionError("@owner before the owner line")
            return self.owner
        if name not in self.names:
            raise DefinitionError(f"no object is named {name}")
        return self.names[name]

    def list_of(self, members):
        element = self.add("GNList")
        element.values["count"] = len(members)
        for index, member in enumerate(members):
            if isinstance(member, Element):
                element.values[f"@{index}"] = member.identifier
            else:
                element.values[str(index)] = member
        return element

    def dictionary_of(self, pairs):
        element = self.add("GNDictionary")
        element.values["@keys"] = self.list_of([key for key, _ in pairs]).identifier
        element.values["@objects"] = self.list_of([value for _, value in pairs]).identifier
        return element

    def connect(self, source, key, target, owns, established, isa="GNUIDObjectConnection"):
        connection = self.add(isa)
        connection.values["@object"] = source.identifier
        if key is not None:
            connection.values["propertyName"] = key
        connection.values["@target"] = target.identifier
        connection.values["ownsTarget"] = "YES" if owns else "NO"
        connection.values["needsToBeEstablished"] = "YES" if established else "NO"
        self.connections.append(connection)
        return connection


def number_text(text):
    return "%.6f" % float(text)


def parse_value(text, deferred):
    """A plain value, or a reference resolved once every name is known."""
    if text.startswith("@"):
        return ("ref", text[1:])
    if text.startswith('"'):
        return ("plain", text[1:-1] if text.endswith('"') else text[1:])
    if text in ("YES", "NO"):
        return ("plain", text)
    parts = text.split(",")
    if len(parts) in (2, 4) and all(re.fullmatch(r"-?[0-9.]+", part) for part in parts):
        return ("plain", ",".join(number_text(part) for part in parts))
    if re.fullmatch(r"-?0x[0-9a-fA-F]+", text):
        return ("plain", int(text, 16))
    if re.fullmatch(r"-?[0-9]+", text):
        return ("plain", int(text))
    if re.fullmatch(r"-?[0-9]*\.[0-9]+", text):
        return ("plain", float(text))
    raise DefinitionError(f"cannot read the value {text}")


def parse_line(line):
    words = re.findall(r'[^\s"]+(?:"[^"]*")?|"[^"]*"', line)
    kind = words[0]
    rest = words[1:]
    name, isa = None, None
    if rest and "=" not in rest[0]:
        name = rest.pop(0)
    if len(rest) >= 2 and rest[0] == ":":
        isa = rest[1]
        rest = rest[2:]
    pairs = []
    for word in rest:
        if "=" not in word:
            raise DefinitionError(f"expected key=value, found {word}")
        key, value = word.split("=", 1)
        pairs.append((key, value))
    return kind, name, isa, pairs


def build(lines, older):
    writer = Writer(older)
    stack = []  # (indent, kind, element)
    later = []  # work that needs every name: (element, key, value)
    associations = {}  # association element -> list of (aspect, group name, key)
    association_objects = {}
    outlets = []

    for number, raw in enumerate(lines, 1):
        if not raw.strip() or raw.lstrip().startswith("#"):
            continue
        indent = len(raw) - len(raw.lstrip(" "))
        line = raw.strip()
        try:
            while stack and stack[-1][0] >= indent:
                stack.pop()
            parent = stack[-1] if stack else None
            if line.startswith("outlet "):
                match = re.fullmatch(r"outlet (\S+)\.(\S+) = (\S+)( deferred)?", line)
                if not match:
                    raise DefinitionError("an outlet reads: outlet NAME.key = NAME [deferred]")
                outlets.append(match.groups())
                continue
            if line.startswith("bind "):
                if not parent or parent[1] != "association":
                    raise DefinitionError("a binding belongs under an association")
                fields = line.split()[1:]
                if len(fields) not in (2, 3):
                    raise DefinitionError("a binding reads: bind ASPECT GROUP [KEY]")
                associations[parent[2]].append((fields[0], fields[1], fields[2] if len(fields) == 3 else None))
                continue
            kind, name, isa, pairs = parse_line(line)
            if kind == "owner":
                if writer.owner:
                    raise DefinitionError("a second owner")
                element = writer.add("GNObject")
                element.values["UIDObjectName"] = "Files Owner"
                element.values["UIDCustomClassName"] = name
                writer.owner = element
                writer.root_objects.insert(0, element)
                description = writer.add("GNClassDescription")
                description.values["classname"] = name
                description.values["superClassname"] = isa or "GNViewController"
                writer.owner_description = description
                continue
            defaults = {"window": "GNWindow", "group": "GNDisplayGroup", "menu": "GNMenu", "item": "GNMenuItem",
                        "pane": "GNSplitViewItem", "tab": "GNTabViewItem", "column": "GNTableColumn"}
            element = writer.add(isa or defaults.get(kind) or "")
            if element.values["@isa"] == "":
                raise DefinitionError(f"a {kind} needs a class")
            writer.name(element, name or "-")
            for key, value in pairs:
                later.append((element, key, parse_value(value, later)))
            if kind == "window":
                root = writer.add("GNRootView")
                size = dict(pairs).get("contentSize", "100,100").split(",")
                root.values["frame"] = ",".join(number_text(v) for v in ["0", "0"] + size)
                root.values["autoresizesSubviews"] = "YES"
                element.values["@rootView"] = root.identifier
                element.subviews = []
                root.subviews = []
                element.root = root
                writer.root_objects.append(element)
                stack.append((indent, "window", element))
            elif kind == "view":
                if not parent or parent[1] not in ("window", "view", "pane", "tab"):
                    raise DefinitionError("a view belongs under a window, a view, a pane or a tab")
                if parent[1] == "tab":
                    if "@view" in parent[2].values:
                        raise DefinitionError("a tab holds one view")
                    parent[2].values["@view"] = element.identifier
                    element.subviews = []
                    stack.append((indent, "view", element))
                    continue
                if parent[1] == "pane":
                    if "@view" in parent[2].values:
                        raise DefinitionError("a pane holds one view")
                    parent[2].values["@view"] = element.identifier
                    container = parent[2].split_view
                else:
                    container = parent[2].root if parent[1] == "window" else parent[2]
                container.subviews.append(element)
                element.values["@superview"] = container.identifier
                element.subviews = []
                writer.connect(container, "subviews", element, True, False)
                stack.append((indent, "view", element))
            elif kind == "pane":
                if not parent or parent[1] != "view":
                    raise DefinitionError("a pane belongs under a split view")
                if not hasattr(parent[2], "panes"):
                    parent[2].panes = []
                parent[2].panes.append(element)
                element.split_view = parent[2]
                stack.append((indent, "pane", element))
            elif kind == "tab":
                if not parent or parent[1] != "view":
                    raise DefinitionError("a tab belongs under a tab view")
                if not hasattr(parent[2], "tabs"):
                    parent[2].tabs = []
                parent[2].tabs.append(element)
                stack.append((indent, "tab", element))
            elif kind == "column":
                if not parent or parent[1] != "view":
                    raise DefinitionError("a column belongs under a table view")
                if not hasattr(parent[2], "columns"):
                    parent[2].columns = []
                parent[2].columns.append(element)
                element.values["@tableView"] = parent[2].identifier
            elif kind == "menu":
                element.items = []
                if parent and parent[1] == "item":
                    parent[2].values["@submenu"] = element.identifier
                else:
                    writer.root_objects.append(element)
                stack.append((indent, "menu", element))
            elif kind == "item":
                if not parent or parent[1] != "menu":
                    raise DefinitionError("an item belongs under a menu")
                parent[2].items.append(element)
                element.values["@menu"] = parent[2].identifier
                stack.append((indent, "item", element))
            elif kind == "association":
                associations[element] = []
                association_objects[element] = dict(pairs).get("object")
                stack.append((indent, "association", element))
            elif kind in ("group", "object"):
                writer.root_objects.append(element)
            else:
                raise DefinitionError(f"unknown line kind {kind}")
        except DefinitionError as error:
            raise DefinitionError(f"line {number}: {error}") from None

    for element, key, (kind, value) in later:
        if key == "contentSize" or key == "minContentSize" or kind == "plain":
            element.values[key] = value
        else:
            element.values["@" + key] = writer.lookup(value).identifier
    for container in [e for e in writer.elements if hasattr(e, "subviews") and e.subviews]:
        container.values["@subviews"] = writer.list_of(container.subviews).identifier
    for table in [e for e in writer.elements if hasattr(e, "columns")]:
        table.values["@columns"] = writer.list_of(table.columns).identifier
    for split_view in [e for e in writer.elements if hasattr(e, "panes")]:
        split_view.values["@items"] = writer.list_of(split_view.panes).identifier
    for tab_view in [e for e in writer.elements if hasattr(e, "tabs")]:
        tab_view.values["@items"] = writer.list_of(tab_view.tabs).identifier
    for menu in [e for e in writer.elements if hasattr(e, "items")]:
        menu.values["@items"] = writer.list_of(menu.items).identifier
    group_associations = {}
    for association, bindings in associations.items():
        binding_elements = []
        for aspect, group_name, key in bindings:
            group = writer.lookup(group_name)
            binding = writer.add("GNAssociationBinding")
            binding.values["aspect"] = aspect
            if key:
                binding.values["key"] = key
            binding.values["@displayGroup"] = group.identifier
            binding_elements.append((aspect, binding))
            group_associations.setdefault(group, [])
            if association not in group_associations[group]:
                group_associations[group].append(association)
        if older:
            association.values["@bindings"] = writer.dictionary_of(binding_elements).identifier
        else:
            association.values["@bindings"] = writer.list_of([b for _, b in binding_elements]).identifier
        target_name = association_objects[association]
        if not bindings or not target_name:
            raise DefinitionError("an association needs an object=@NAME and a binding")
        connection = writer.connect(writer.lookup(bindings[0][1]), None, writer.lookup(target_name[1:]), True,
                                    True, "GNUIDAssocConnection")
        connection.values["@association"] = association.identifier
    for group, members in group_associations.items():
        group.values["@associations"] = writer.list_of(members).identifier
    for source, key, target, deferred in outlets:
        writer.connect(writer.lookup(source), key, writer.lookup(target), False, not deferred)

    document = writer.document.values
    document["@rootObjects"] = writer.list_of(writer.root_objects).identifier
    document["@connections"] = writer.list_of(writer.connections).identifier
    descriptions = writer.list_of([writer.owner_description] if writer.owner else [])
    if older:
        document["@objects"] = writer.list_of(writer.root_objects).identifier
        document["@classDescriptions"] = descriptions.identifier
    else:
        model = writer.add("GNClassModel")
        model.values["isEditable"] = "NO"
        model.values["@classDescriptions"] = descriptions.identifier
        document["@classModel"] = model.identifier
        document["@objectCustomAttributes"] = writer.dictionary_of([]).identifier
    return writer.elements


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("description")
    parser.add_argument("output")
    parser.add_argument("--older", action="store_true")
    parser.add_argument("--reverse", action="store_true")
    arguments = parser.parse_args()
    try:
        with open(arguments.description, encoding="utf-8") as source:
            elements = build(source.read().splitlines(), arguments.older)
    except (OSError, DefinitionError) as error:
        print(f"gnui-generate: {arguments.description}: {error}", file=sys.stderr)
        return 1
    if arguments.reverse:
        elements = elements[:1] + list(reversed(elements[1:]))
    with open(arguments.output, "wb") as output:
        plistlib.dump({"objects": [element.values for element in elements]}, output, sort_keys=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
