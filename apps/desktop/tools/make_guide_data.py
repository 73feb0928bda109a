#!/usr/bin/env python3
"""Builds the guide data files carried in the program from their compact sources.

    make_guide_data.py SOURCE_DIR OUT_DIR            the three files of apps/desktop/data
    make_guide_data.py SOURCE_DIR OUT_DIR --check    fails when OUT_DIR differs from a rebuild
    make_guide_data.py SOURCE_DIR OUT_DIR --synthetic a full-size route for the benchmark
                                                     (about 3,000 steps; not shipped)

Sources (UTF-8):
  route.txt        the base route and the 30-60 expansion, one line per step (see its head)
  class_plans.txt  the nine class plans (see its head)

Output: UTF-8 without BOM, two-space pretty JSON, non-ASCII written as it is, one final newline.
"""
import json
import os
import re
import sys

WOWHEAD = "https://www.wowhead.com/forever"


def slug(text):
    text = text.lower().replace("'", "").replace("\u2019", "")
    return re.sub(r"[^a-z0-9]+", "-", text).strip("-")


def quest_url(quest, qid):
    return f"{WOWHEAD}/quest={qid}/{slug(quest)}"


def npc_url(name, nid):
    return f"{WOWHEAD}/npc={nid}/{slug(name)}"


def number(text):
    value = float(text)
    return int(value) if value.is_integer() else value


def numbers(text):
    return [number(x) for x in text.split()] if text.strip() else []


def parse_audience(text):
    """'races=orc,troll classes=mage' ; '{}' ; 'any: races=tauren / legs=mulgore races=orc'"""
    text = text.strip()
    if text == "{}":
        return {}
    if text.startswith("any:"):
        return {"anyOf": [parse_audience(part) for part in text[4:].split("/")]}
    keys = {"starts": "starts", "legs": "legs", "races": "races", "classes": "classes", "specs": "specs",
            "exclude": "excludeClasses"}
    found = {}
    for item in text.split():
        key, _, values = item.partition("=")
        found[keys[key]] = values.split(",")
    order = ["starts", "legs", "races", "classes", "specs", "excludeClasses"]
    return {k: found[k] for k in order if k in found}


def location(name, zone, purpose=None, url=None, coords=None, note=None, essential=None, entity_id=None,
             entity_type=None, audience=None):
    loc = {"name": name, "zone": zone}
    if purpose is not None:
        loc["purpose"] = purpose
    if url is not None:
        loc["sourceUrl"] = url
    if coords:
        loc["coordinates" if len(coords) == 2 else "area"] = coords
    if note is not None:
        loc["note"] = note
    if essential is not None:
        loc["essential"] = essential
    if entity_id is not None:
        loc["entityId"] = entity_id
    if entity_type is not None:
        loc["entityType"] = entity_type
    if audience is not None:
        loc["audience"] = audience
    return loc


STEP_ORDER = ["id", "text", "textVariants", "cardTitle", "cardDetails", "section", "chapter", "path", "category",
              "secondaryCategories", "conditions", "noteLabel", "audience", "orderAfter", "orderBefore",
              "completionFrom", "questId", "questIds", "questObjectives", "showQuestObjectives", "questTracking",
              "incidentalText", "playerNote", "optionalInstructions", "locationSummary", "locationNote", "locations",
              "professionMilestone", "sourceUrl", "targetLevel", "essential"]


class Route:
    def __init__(self):
        self.files = {"base": {"steps": [], "chapters": [], "paths": []},
                      "expansion": {"steps": [], "chapters": [], "paths": []}}
        self.file = "base"
        self.section = ""
        self.chapter = None
        self.path = None
        self.audience = None
        self.level = None
        self.counter = 1
        self.sky = None
        self.labels = {}
        self.pending_label = None
        self.trainers = {}
        self.step = None
        self.refs = []  # (step, key, index-or-None, label)

    def next_id(self):
        if self.sky is not None:
            sid = f"s1-sky-{self.sky:03d}"
            self.sky += 1
        else:
            sid = f"s1-{self.counter:04d}"
            self.counter += 1
        return sid

    def new_step(self, category, text):
        step = {"id": self.next_id(), "text": text, "section": self.section}
        if self.chapter:
            step["chapter"] = self.chapter
        if self.path:
            step["path"] = self.path
        step.update({"category": category, "secondaryCategories": [], "conditions": [], "noteLabel": ""})
        if self.audience is not None:
            step["audience"] = json.loads(json.dumps(self.audience))
        if self.level is not None:
            step["targetLevel"] = self.level
        if self.pending_label:
            self.labels[self.pending_label] = step["id"]
            self.pending_label = None
        self.files[self.file]["steps"].append(step)
        self.step = step
        return step

    def quest_step(self, category, fields):
        quest, qid, npc, zone, coords, nid = (fields + [""] * 6)[:6]
        qid = int(qid)
        verb = {"accept": f"Accept {quest} from {npc}.", "turn-in": f"Turn in {quest} to {npc}."}[category]
        step = self.new_step(category, verb)
        step["questId"] = qid
        purpose = "Pick up" if category == "accept" else "Turn in"
        step["locations"] = [location(npc, zone, purpose, quest_url(quest, qid), numbers(coords),
                                      entity_id=int(nid) if nid else None, entity_type="npc")]
        step["sourceUrl"] = quest_url(quest, qid)

    def objective_step(self, fields):
        text, quest, qid, place, zone, coords, reqs = (fields + [""] * 7)[:7]
        qid = int(qid)
        step = self.new_step("objectives", text)
        step["questId"] = qid
        step["questObjectives"] = [{"quest": quest, "questId": qid, "sourceUrl": quest_url(quest, qid),
                                    "action": "complete",
                                    "requirements": [r.strip() for r in reqs.split(";") if r.strip()]}]
        step["locations"] = [location(place, zone, "Objective location", quest_url(quest, qid), numbers(coords))]
        step["sourceUrl"] = quest_url(quest, qid)

    def place_step(self, category, purpose, fields):
        text, name, zone, coords, nid = (fields + [""] * 5)[:5]
        step = self.new_step(category, text)
        if name:
            kind = "npc" if nid else "waypoint"
            url = npc_url(name, int(nid)) if nid else None
            step["locations"] = [location(name, zone, purpose, url, numbers(coords),
                                          entity_id=int(nid) if nid else None, entity_type=kind)]

    def train_step(self, fields):
        text, trainers = (fields + ["", ""])[:2]
        step = self.new_step("train", text)
        if trainers:
            step["locations"] = [dict(loc) for loc in self.trainers[trainers]]

    def modifier(self, key, value):
        step = self.step
        if key == "aud":
            step["audience"] = parse_audience(value)
        elif key == "variant":
            aud, _, text = value.partition("|")
            step.setdefault("textVariants", []).append({"audience": parse_audience(aud), "text": text.strip()})
        elif key == "after":
            aud, _, label = value.partition("->")
            rule = {}
            if aud.strip() != "-":
                rule["audience"] = parse_audience(aud)
            rule["stepId"] = label.strip()
            step.setdefault("orderAfter", []).append(rule)
            self.refs.append((rule, "stepId"))
        elif key == "before":
            step["orderBefore"] = value.strip()
            self.refs.append((step, "orderBefore"))
        elif key == "completion":
            step["completionFrom"] = value.split()
        elif key == "level":
            step["targetLevel"] = int(value)
        elif key == "essential":
            step["essential"] = True
        elif key == "cond":
            step["conditions"].append(value.strip())
        elif key == "also":
            step["secondaryCategories"].append(value.strip())
        elif key == "badge":
            step["noteLabel"] = value.strip()
        elif key == "note":
            step["playerNote"] = value.strip()
        elif key == "incidental":
            step["incidentalText"] = value.strip()
        elif key == "quests":
            step["questIds"] = [int(x) for x in value.split()]
        elif key == "hide-objectives":
            step["showQuestObjectives"] = False
        elif key == "card":
            step["cardTitle"] = value.strip()
        elif key == "detail":
            label, _, text = value.partition("|")
            detail = {"label": label.strip()} if label.strip() else {}
            detail["text"] = text.strip()
            step.setdefault("cardDetails", []).append(detail)
        elif key == "optional":
            title, _, steps = value.partition("|")
            step["optionalInstructions"] = {"title": title.strip(),
                                            "steps": [s.strip() for s in steps.split(";") if s.strip()]}
        elif key == "obj":
            # action | quest | id | requirement; requirement | audience | instruction
            parts = [p.strip() for p in value.split("|")] + [""] * 6
            action, quest, qid, reqs, aud, instruction = parts[:6]
            objective = {"quest": quest}
            if qid:
                objective["questId"] = int(qid)
                objective["sourceUrl"] = quest_url(quest, int(qid))
            objective["action"] = action
            if instruction:
                objective["instruction"] = instruction
            objective["requirements"] = [r.strip() for r in reqs.split(";") if r.strip()]
            if aud and aud != "-":
                objective["audience"] = parse_audience(aud)
            step.setdefault("questObjectives", []).append(objective)
        elif key == "track":
            # audience-or-dash | id:Name, id:Name
            aud, _, quests = value.partition("|")
            variant = {}
            if aud.strip() != "-":
                variant["audience"] = parse_audience(aud)
            variant["quests"] = [{"id": int(q.split(":", 1)[0]), "name": q.split(":", 1)[1].strip()}
                                 for q in quests.split(",")]
            step.setdefault("questTracking", {"variants": []})["variants"].append(variant)
        elif key == "loc":
            # name | zone | purpose | coords | entity id | type | essential | audience | quest id
            parts = [p.strip() for p in value.split("|")] + [""] * 9
            name, zone, purpose, coords, nid, kind, essential, aud, qid = parts[:9]
            url = None
            if qid:
                url = quest_url(name, int(qid))
            elif nid:
                url = npc_url(name, int(nid))
            step.setdefault("locations", []).append(location(
                name, zone, purpose or None, url, numbers(coords), entity_id=int(nid) if nid else None,
                entity_type=kind or None, essential=True if essential == "yes" else None,
                audience=parse_audience(aud) if aud else None))
        elif key == "summary":
            step["locationSummary"] = value.strip()
        elif key == "locnote":
            step["locationNote"] = value.strip()
        elif key == "url":
            step["sourceUrl"] = value.strip()
        elif key == "milestone":
            step["professionMilestone"] = value.strip()
        else:
            raise SystemExit(f"unknown modifier +{key}")

    def directive(self, key, value):
        if key == "file":
            self.file = value
            self.chapter = self.path = self.audience = self.level = None
        elif key == "chapter":
            cid, title = [p.strip() for p in value.split("|")]
            self.files[self.file]["chapters"].append({"id": cid, "title": title, "status": "published"})
        elif key == "dungeon":
            pid, title, description = [p.strip() for p in value.split("|")]
            self.files[self.file]["paths"].append({"id": pid, "kind": "dungeon", "title": title,
                                                   "description": description})
        elif key == "section":
            self.section = value
        elif key == "in-chapter":
            self.chapter = value or None
        elif key == "on-path":
            self.path = value or None
        elif key == "audience":
            self.audience = parse_audience(value) if value and value != "-" else None
        elif key == "level":
            self.level = int(value) if value and value != "-" else None
        elif key == "ids":
            if value == "sky":
                self.sky = 1
            else:
                self.sky = None
                self.counter = int(value)
        elif key == "label":
            self.pending_label = value
        elif key == "trainers":
            # name: class=Trainer|Zone|x y|id; class=...
            name, _, rows = value.partition(":")
            locs = []
            for row in rows.split(";"):
                cls, _, rest = row.strip().partition("=")
                trainer, zone, coords, nid = [p.strip() for p in rest.split("|")]
                locs.append(location(trainer, zone, "Trainer", npc_url(trainer, int(nid)), numbers(coords),
                                     entity_id=int(nid), entity_type="npc", audience={"classes": [cls]}))
            self.trainers[name.strip()] = locs
        else:
            raise SystemExit(f"unknown directive @{key}")

    def finish(self):
        for holder, key in self.refs:
            label = holder[key]
            holder[key] = self.labels.get(label, label)
        for part in self.files.values():
            part["steps"] = [{k: s[k] for k in STEP_ORDER if k in s} for s in part["steps"]]


def read_route(path):
    route = Route()
    kinds = {"A": "accept", "T": "turn-in"}
    with open(path, encoding="utf-8") as f:
        for number_, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            try:
                if line.startswith("@"):
                    key, _, value = line[1:].partition(" ")
                    route.directive(key, value.strip())
                elif line.startswith("+"):
                    key, _, value = line[1:].partition(" ")
                    route.modifier(key, value)
                else:
                    kind, _, rest = line.partition(" ")
                    fields = [p.strip() for p in rest.split("|")]
                    if kind in kinds:
                        route.quest_step(kinds[kind], fields)
                    elif kind == "O":
                        route.objective_step(fields)
                    elif kind == "V":
                        route.place_step("travel", "Destination", fields)
                    elif kind == "F":
                        route.place_step("travel", "Flight master", fields)
                    elif kind == "S":
                        purpose = "Innkeeper" if "hearthstone" in fields[0].lower() else "Vendor"
                        route.place_step("supplies", purpose, fields)
                    elif kind == "R":
                        route.train_step(fields)
                    elif kind == "N":
                        route.place_step("note", "Destination", fields)
                    else:
                        raise SystemExit(f"unknown step kind {kind}")
            except SystemExit:
                raise
            except Exception as error:  # a malformed line: say where
                raise SystemExit(f"{path}:{number_}: {error}")
    route.finish()
    return route


# ---- class plans -----------------------------------------------------------------------

def read_class_plans(path):
    plans = []
    spec = None
    with open(path, encoding="utf-8") as f:
        for number_, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            key, _, value = line.partition(":")
            value = value.strip()
            try:
                if key == "class":
                    cid, default = value.split()
                    plans.append({"class": cid, "defaultSpec": default, "specs": []})
                elif key == "spec":
                    parts = [p.strip() for p in value.split("|")]
                    spec = {"id": parts[0], "name": parts[1], "shortName": parts[2], "roleTag": parts[3],
                            "whyThisSpec": parts[4], "weaponProgression": parts[5], "rotationSummary": parts[6],
                            "goldRules": [], "talents": [], "training": [],
                            "_talents": [], "_train": {}, "_core": [], "_recommended": set(), "_skip": set(),
                            "_tips": {}}
                    plans[-1]["specs"].append(spec)
                elif key == "gold":
                    spec["goldRules"].append(value)
                elif key == "talent":
                    tree, talent, ranks, note = [p.strip() for p in value.split("|")]
                    spec["_talents"].append((tree, talent, ranks, note))
                elif key.startswith("train "):
                    spec["_train"][int(key.split()[1])] = [t.strip() for t in value.split(",") if t.strip()]
                elif key == "core":
                    spec["_core"] = [t.strip() for t in value.split(",")]
                elif key == "recommended":
                    spec["_recommended"] = {int(x) for x in value.split()}
                elif key == "skip-visit":
                    spec["_skip"] = {int(x) for x in value.split()}
                elif key.startswith("tip "):
                    spec["_tips"][int(key.split()[1])] = value
                else:
                    raise SystemExit(f"{path}:{number_}: unknown key {key}")
            except (IndexError, ValueError) as error:
                raise SystemExit(f"{path}:{number_}: {error}")
    for plan in plans:
        for spec in plan["specs"]:
            finish_spec(spec)
    return plans


def finish_spec(spec):
    # Talent bands: one point per level from 10 to 60. "n" fills a talent of n ranks in one
    # band; "n=a+b" fills it over bands of a and b levels.
    level = 10
    for tree, talent, ranks, note in spec.pop("_talents"):
        total, _, split = ranks.partition("=")
        total = int(total)
        sizes = [int(x) for x in split.split("+")] if split else [total]
        taken = 0
        for size in sizes:
            size = min(size, 61 - level)
            if size <= 0:
                break
            taken += size
            spec["talents"].append({"startLevel": level, "endLevel": level + size - 1, "tree": tree,
                                    "talent": talent, "points": f"{taken}/{total}", "note": note})
            level += size
    if level != 61:
        raise SystemExit(f"spec {spec['id']}: talents end at level {level - 1}, not 60")
    # Training rows at every even level; a level without its own list trains the next rank
    # of one of the plan's core abilities.
    core = spec.pop("_core")
    ranks = {name: 1 for name in core}
    explicit = spec.pop("_train")
    recommended = spec.pop("_recommended")
    skip_levels = spec.pop("_skip")
    tips = spec.pop("_tips")
    for index, level in enumerate(range(2, 61, 2)):
        if level in explicit:
            offered = explicit[level]
        else:
            name = core[index % len(core)]
            ranks[name] += 1
            offered = [f"{name} (R{ranks[name]})"]
        row = {"level": level}
        if level in skip_levels:
            row.update({"priority": "skip-visit", "train": [], "skip": offered,
                        "tip": tips.get(level, f"Skip trainer visit at {level} \u2014 nothing here is worth the trip for {spec['shortName']}.")})
        else:
            row.update({"priority": "recommended" if level in recommended else "essential", "train": offered,
                        "skip": []})
            if level in tips:
                row["tip"] = tips[level]
        spec["training"].append(row)


# ---- output ----------------------------------------------------------------------------

def dump(value):
    return json.dumps(value, indent=2, ensure_ascii=False) + "\n"


def build(source_dir):
    route = read_route(os.path.join(source_dir, "route.txt"))
    base = route.files["base"]
    expansion = route.files["expansion"]
    base_doc = {"id": "forever-session-1", "title": "WoW Forever Beta Leveling Log \u2014 Session 1",
                "sourceRevision": "corvanthe_route_r1_base_and_expansion",
                "paths": base["paths"],
                "startingRoutes": starting_routes(route),
                "nativeOpenings": native_openings(base["steps"]),
                "chapters": base["chapters"],
                "steps": base["steps"]}
    expansion_doc = {"chapters": expansion["chapters"], "paths": expansion["paths"], "steps": expansion["steps"]}
    plans = read_class_plans(os.path.join(source_dir, "class_plans.txt"))
    return {"forever_guide.json": dump(base_doc), "forever_guide_30_60.json": dump(expansion_doc),
            "forever_class_guides.json": dump(plans)}


def starting_routes(route):
    labels = route.labels
    return [{"id": "tauren", "title": "Mulgore", "firstStepId": labels.get("mulgore-leg", ""),
             "joinStepId": labels.get("shared-route", "")},
            {"id": "durotar", "title": "Durotar", "firstStepId": labels.get("durotar-leg", ""),
             "joinStepId": labels.get("shared-route", "")}]


def native_openings(steps):
    """The opening of each native start: the first and last step of its section."""
    openings = []
    for oid, title, races, section in (("tauren", "Camp Narache", ["tauren"], "Tauren: Camp Narache"),
                                       ("durotar", "Valley of Trials", ["orc", "troll"], "Orc and Troll: Valley of Trials"),
                                       ("undead", "Deathknell", ["undead"], "Undead: Deathknell and Brill"),
                                       ("skyborne", "Skyreach Aerie", ["skyborne"], "Skyborne: Skyreach Aerie")):
        ids = [s["id"] for s in steps if s["section"] == section]
        openings.append({"id": oid, "title": title, "races": races, "firstStepId": ids[0], "lastStepId": ids[-1]})
    return openings


def synthetic(files, size=3000):
    """The base route and expansion repeated under fresh ids to about `size` steps."""
    base = json.loads(files["forever_guide.json"])
    expansion = json.loads(files["forever_guide_30_60.json"])
    rounds = max(1, -(-size // (len(base["steps"]) + len(expansion["steps"]))))
    steps = []
    extra = []
    for r in range(rounds):
        for step in base["steps"]:
            copy = json.loads(json.dumps(step))
            if r:
                copy["id"] = f"{step['id']}-r{r}"
                copy.pop("orderAfter", None)
                copy.pop("orderBefore", None)
            steps.append(copy)
        for step in expansion["steps"]:
            copy = json.loads(json.dumps(step))
            if r:
                copy["id"] = f"{step['id']}-r{r}"
            extra.append(copy)
    base["steps"] = steps
    expansion["steps"] = extra
    return {"forever_guide.json": dump(base), "forever_guide_30_60.json": dump(expansion),
            "forever_class_guides.json": files["forever_class_guides.json"]}


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    source_dir, out_dir = argv[1], argv[2]
    mode = argv[3] if len(argv) > 3 else ""
    files = build(source_dir)
    if mode == "--synthetic":
        files = synthetic(files)
    if mode == "--check":
        stale = []
        for name, text in files.items():
            try:
                with open(os.path.join(out_dir, name), encoding="utf-8", newline="") as f:
                    if f.read() != text:
                        stale.append(name)
            except OSError:
                stale.append(name)
        if stale:
            print("out of date (run tools/make_guide_data.py): " + ", ".join(stale), file=sys.stderr)
            return 1
        return 0
    os.makedirs(out_dir, exist_ok=True)
    for name, text in files.items():
        with open(os.path.join(out_dir, name), "w", encoding="utf-8", newline="") as f:
            f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
