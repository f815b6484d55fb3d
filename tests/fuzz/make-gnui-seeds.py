#!/usr/bin/env python3
"""Writes the seed corpus of the interface-definition loader's fuzz target
into corpus/gnui: definitions written by tools/gnui-generate.py, in their
newer, older and reversed forms ("valid-…"), and damaged ones
("refused-…")."""

import os
import plistlib
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "..", "..", "tools", "gnui-generate.py")
CORPUS = os.path.join(HERE, "corpus", "gnui")

DESCRIPTION = """\
owner GNViewController
window Window title="Seed" contentSize=200,100 styleMask=0x2E
  view Box : GNView frame=0,0,200,100 autoresizingMask=18
    view Slider : GNSlider frame=10,10,150,22 actionName="changed" responder=@owner floatValue=0.5
group People
association Link : GNAssociation object=@Slider selector="celebrate"
  bind value People name
menu Menu
  item - title="File"
    menu FileMenu
      item Open title="Open" actionName="GNOpenDocument" keyEquivalent="Command-o"
outlet owner.window = Window
"""


def generate(options):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "seed.gnuid")
        output = os.path.join(folder, "seed.gnui")
        with open(source, "w", encoding="utf-8") as handle:
            handle.write(DESCRIPTION)
        subprocess.run([sys.executable, GENERATOR, *options, source, output], check=True)
        with open(output, "rb") as handle:
            return handle.read()


def changed(data, change):
    top = plistlib.loads(data)
    change(top)
    return plistlib.dumps(top, sort_keys=True)


def element(top, isa):
    return next(e for e in top["objects"] if isinstance(e, dict) and e.get("@isa") == isa)


def add_to_root_objects(top, identifier):
    document = element(top, "GNUIDesignerDoc")
    roots = next(e for e in top["objects"] if isinstance(e, dict) and e.get("@id") == document["@rootObjects"])
    roots["@%d" % roots["count"]] = identifier
    roots["count"] += 1


def sliders_sending_to_each_other(top, count, key="@responder"):
    """Sliders outside every view in a ring (of targets, or under `key`), the first a root object."""
    first = max(e["@id"] for e in top["objects"]) + 1
    for index in range(count):
        top["objects"].append({"@id": first + index, "@isa": "GNSlider", key: first + (index + 1) % count})
    add_to_root_objects(top, first)


def sliders_holding_each_other_in_lists(top):
    """Two sliders outside every view, each with a list holding the other as its default object value."""
    first = max(e["@id"] for e in top["objects"]) + 1
    for index in range(2):
        top["objects"].append({"@id": first + index, "@isa": "GNSlider", "@defaultObjectValue": first + 2 + index})
    for index in range(2):
        top["objects"].append({"@id": first + 2 + index, "@isa": "GNList", "count": 1, "@0": first + 1 - index})
    add_to_root_objects(top, first)


def root_a_list_that_holds_itself(top):
    """A list in the document's place as the root, holding itself and the document."""
    identifier = max(e["@id"] for e in top["objects"]) + 1
    document = element(top, "GNUIDesignerDoc")["@id"]
    top["objects"].insert(0, {"@id": identifier, "@isa": "GNList", "count": 2, "@0": identifier, "@1": document})


def view_whose_slider_targets_it(top):
    view = max(e["@id"] for e in top["objects"]) + 1
    top["objects"].append({"@id": view, "@isa": "GNView", "@subviews": view + 1})
    top["objects"].append({"@id": view + 1, "@isa": "GNList", "count": 1, "@0": view + 2})
    top["objects"].append({"@id": view + 2, "@isa": "GNSlider", "@responder": view, "@superview": view})
    add_to_root_objects(top, view)


def main():
    os.makedirs(CORPUS, exist_ok=True)
    newer = generate([])
    seeds = {
        "valid-newer": newer,
        "valid-older": generate(["--older"]),
        "valid-reversed": generate(["--reverse"]),
        "refused-empty": b"",
        "refused-not-a-list": b"<?xml version=\"1.0\"?><plist><dict><key>objects</key>",
        "refused-no-objects": changed(newer, lambda top: top.pop("objects")),
        "refused-objects-a-string": changed(newer, lambda top: top.update(objects="many")),
        "refused-unknown-reference": changed(newer, lambda top: element(top, "GNWindow").update({"@rootView": 999})),
        "refused-unknown-class": changed(newer, lambda top: element(top, "GNSlider").update({"@isa": "GNNoSuch"})),
        "refused-forbidden-class": changed(newer, lambda top: element(top, "GNDisplayGroup").update({"@isa": "GNTask"})),
        "refused-no-id": changed(newer, lambda top: element(top, "GNSlider").pop("@id")),
        "refused-stray-element": changed(newer, lambda top: top["objects"].append("stray")),
        "refused-root-not-a-document": changed(newer, lambda top: top["objects"].pop(0)),
        "refused-root-a-list-that-holds-itself": changed(newer, root_a_list_that_holds_itself),
        # An owner made under a name the caller never reads would hold the
        # window whose slider holds it.
        "refused-owner-under-another-name": changed(
            newer, lambda top: element(top, "GNObject").update({"UIDObjectName": "Files Ownex"})),
        # Views outside every window that send to each other: no window's
        # teardown disconnects them, and they must not hold each other.
        "damaged-two-sliders-outside-every-view-each-the-others-target": changed(
            newer, lambda top: sliders_sending_to_each_other(top, 2)),
        "damaged-three-sliders-outside-every-view-in-a-ring-of-targets": changed(
            newer, lambda top: sliders_sending_to_each_other(top, 3)),
        "damaged-view-outside-every-window-whose-slider-targets-it": changed(newer, view_whose_slider_targets_it),
        "damaged-two-sliders-outside-every-view-each-the-others-next-keyboard-target": changed(
            newer, lambda top: sliders_sending_to_each_other(top, 2, "@nextKeyboardNavigationTarget")),
        # A view is never a control's default object value: the load leaves
        # the value empty rather than the sliders holding each other.
        "damaged-two-sliders-outside-every-view-each-the-others-default-object-value": changed(
            newer, lambda top: sliders_sending_to_each_other(top, 2, "@defaultObjectValue")),
        # Nor is a list holding a view: the reader fills the lists after the
        # sliders took them, and the values are checked once the graph is read.
        "damaged-two-sliders-outside-every-view-each-with-a-list-holding-the-other-as-default-object-value": changed(
            newer, sliders_holding_each_other_in_lists),
    }
    for name, data in seeds.items():
        with open(os.path.join(CORPUS, name), "wb") as handle:
            handle.write(data)


if __name__ == "__main__":
    main()
