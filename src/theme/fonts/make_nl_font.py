#!/usr/bin/env python3
"""Makes the no-ligatures build of a monospace font: drops the contextual
alternates and ligature features and renames the family with " NL"."""

import sys

from fontTools.ttLib import TTFont

DROPPED = {"calt", "liga", "dlig"}


def drop_features(table):
    features = table.FeatureList.FeatureRecord
    kept = [i for i, record in enumerate(features) if record.FeatureTag not in DROPPED]
    new_index = {old: new for new, old in enumerate(kept)}
    table.FeatureList.FeatureRecord = [features[i] for i in kept]
    table.FeatureList.FeatureCount = len(kept)
    for script in table.ScriptList.ScriptRecord:
        systems = [script.Script.DefaultLangSys] + [r.LangSys for r in script.Script.LangSysRecord]
        for system in systems:
            if system is None:
                continue
            system.FeatureIndex = [new_index[i] for i in system.FeatureIndex if i in new_index]
            system.FeatureCount = len(system.FeatureIndex)
            if system.ReqFeatureIndex != 0xFFFF:
                system.ReqFeatureIndex = new_index.get(system.ReqFeatureIndex, 0xFFFF)
    variations = getattr(table, "FeatureVariations", None)
    if variations is not None:
        for record in variations.FeatureVariationRecord:
            substitutions = record.FeatureTableSubstitution.SubstitutionRecord
            substitutions[:] = [s for s in substitutions if s.FeatureIndex in new_index]
            for s in substitutions:
                s.FeatureIndex = new_index[s.FeatureIndex]
            record.FeatureTableSubstitution.SubstitutionCount = len(substitutions)


def rename(font):
    for record in font["name"].names:
        text = record.toUnicode()
        if record.nameID in (1, 3, 4, 16, 18, 21):
            text = text.replace("JetBrains Mono", "JetBrains Mono NL")
        elif record.nameID == 6:
            text = text.replace("JetBrainsMono", "JetBrainsMonoNL")
        else:
            continue
        record.string = text


def main():
    source, target = sys.argv[1], sys.argv[2]
    font = TTFont(source)
    if "GSUB" in font:
        drop_features(font["GSUB"].table)
    rename(font)
    font.save(target)


if __name__ == "__main__":
    main()
