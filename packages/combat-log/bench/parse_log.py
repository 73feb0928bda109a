"""The reference parse for the combat-log benchmark: a plain single-threaded Python pass
over the same log that reads each line's stamp (milliseconds), the source and destination
names, and sums the damage per source, as the analysis does for its damage tallies."""
import sys


def main(path):
    damage = {}
    lines = 0
    with open(path, "rb") as f:
        for raw in f:
            line = raw.strip()
            stamp, sep, event = line.partition(b"  ")
            if not sep:
                continue
            date, _, clock = stamp.partition(b" ")
            h, m, s = clock.split(b":")
            ms = (int(h) * 3600 + int(m) * 60) * 1000 + int(float(s) * 1000)
            fields = event.split(b",")
            lines += 1
            if len(fields) < 9:
                continue
            source, dest = fields[2], fields[6]
            name = fields[0]
            if name == b"SWING_DAMAGE" or name == b"SPELL_DAMAGE":
                # The amount follows the 17-field advanced block.
                index = 9 + 17 if name == b"SWING_DAMAGE" else 12 + 17
                if index < len(fields):
                    damage[source] = damage.get(source, 0) + int(fields[index])
    print(f"{lines} lines, {len(damage)} sources, {sum(damage.values())} damage, last stamp {ms}")


if __name__ == "__main__":
    main(sys.argv[1])
