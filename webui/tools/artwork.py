#!/usr/bin/python3
"""Writes the header's artwork into src/header/artwork/ (run once; the SVGs are committed):

- wordmark.svg: "VELLARIS" as one outline path in a 4306 x 1000 box, baseline 856.5, cap height
  744, ink 18 units in from each side; the letters are Inter Display Light's outlines (SIL Open
  Font License), kerned as the font kerns them and tracked to fill the box;
- reverb-emblem.svg: the maker's emblem, 49 x 38, a mask shape (two peaks over a lake);
- tarnwick-logo.svg: the emblem and "Tarnwick" in Inter Display Medium, 176 x 34, ivory.

Needs python3-fonttools and fonts-inter (Debian):  /usr/bin/python3 webui/tools/artwork.py
"""
import pathlib

from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

FONTS = pathlib.Path('/usr/share/fonts/opentype/inter')
OUT = pathlib.Path(__file__).resolve().parent.parent / 'src' / 'header' / 'artwork'
IVORY = '#F5F3E0'


def pair_kerning(font):
    """(left glyph, right glyph) -> x advance adjustment, from the GPOS 'kern' pair lookups."""
    gpos = font['GPOS'].table
    lookups = set()
    for record in gpos.FeatureList.FeatureRecord:
        if record.FeatureTag == 'kern':
            lookups.update(record.Feature.LookupListIndex)

    def value(record):
        return getattr(record, 'XAdvance', 0) or 0 if record is not None else 0

    def kern(left, right):
        for index in sorted(lookups):
            for table in font['GPOS'].table.LookupList.Lookup[index].SubTable:
                table = getattr(table, 'ExtSubTable', table)
                if left not in table.Coverage.glyphs:
                    continue
                if table.Format == 1:
                    pairs = table.PairSet[table.Coverage.glyphs.index(left)].PairValueRecord
                    for pair in pairs:
                        if pair.SecondGlyph == right:
                            return value(pair.Value1)
                else:
                    first = table.ClassDef1.classDefs.get(left, 0)
                    second = table.ClassDef2.classDefs.get(right, 0)
                    return value(table.Class1Record[first].Class2Record[second].Value1)
        return 0

    return kern


def text_outline(font, text, tracking=0.0):
    """The glyphs of text laid out from x 0 on baseline 0 (font units, y up): [(glyph, x)], end x."""
    cmap = font.getBestCmap()
    kern = pair_kerning(font)
    glyphs = font.getGlyphSet()
    names = [cmap[ord(c)] for c in text]
    placed, x = [], 0.0
    for i, name in enumerate(names):
        placed.append((name, x))
        x += glyphs[name].width + tracking
        if i + 1 < len(names):
            x += kern(name, names[i + 1])
    return placed, x


def ink_bounds(font, placed):
    glyphs = font.getGlyphSet()
    pen = BoundsPen(glyphs)
    for name, x in placed:
        glyphs[name].draw(TransformPen(pen, (1, 0, 0, 1, x, 0)))
    return pen.bounds


def path_of(font, placed, scale, dx, baseline):
    """SVG path data of placed glyphs: font units scaled, moved by dx, y flipped onto baseline."""
    glyphs = font.getGlyphSet()
    pen = SVGPathPen(glyphs, ntos=lambda v: ('%.2f' % v).rstrip('0').rstrip('.'))
    for name, x in placed:
        glyphs[name].draw(TransformPen(pen, (scale, 0, 0, -scale, dx + x * scale, baseline)))
    return pen.getCommands()


def wordmark():
    font = TTFont(FONTS / 'InterDisplay-Light.otf')
    width, height, baseline, cap, inset = 4306, 1000, 856.5, 744, 18
    scale = cap / font['OS/2'].sCapHeight
    # Tracking that makes the ink exactly fill the box less the insets.
    placed, _ = text_outline(font, 'VELLARIS')
    x0, _, x1, _ = ink_bounds(font, placed)
    tracking = ((width - 2 * inset) / scale - (x1 - x0)) / (len(placed) - 1)
    placed, _ = text_outline(font, 'VELLARIS', tracking)
    x0, _, x1, _ = ink_bounds(font, placed)
    d = path_of(font, placed, scale, inset - x0 * scale, baseline)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {width} {height}" width="{width}" height="{height}">'
            f'<title>VELLARIS</title><path d="{d}"/></svg>\n')


# The emblem in its 49 x 38 box: two peaks, the right one higher, over a lake of two bands.
EMBLEM = ('M0 27L14.5 8.5L21.5 17L32 2L49 27Z'
          'M3 31H46V33.5H3Z'
          'M9 35.5H40V38H9Z')


def emblem():
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 49 38" width="49" height="38">'
            f'<path d="{EMBLEM}"/></svg>\n')


def logo():
    font = TTFont(FONTS / 'InterDisplay-Medium.otf')
    width, height = 176, 34
    emblem_scale = height / 38
    emblem_width = 49 * emblem_scale
    gap = 9
    # The name's caps as tall as the emblem's peaks, set on the emblem's base line.
    placed, _ = text_outline(font, 'Tarnwick', 12)
    x0, _, x1, _ = ink_bounds(font, placed)
    room = width - emblem_width - gap
    scale = room / (x1 - x0)
    baseline = 27 * emblem_scale
    d = path_of(font, placed, scale, emblem_width + gap - x0 * scale, baseline)
    return (f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {width} {height}" width="{width}" height="{height}">'
            f'<title>Tarnwick</title><g fill="{IVORY}">'
            f'<path transform="scale({emblem_scale:.5f})" d="{EMBLEM}"/><path d="{d}"/></g></svg>\n')


if __name__ == '__main__':
    OUT.mkdir(parents=True, exist_ok=True)
    (OUT / 'wordmark.svg').write_text(wordmark(), encoding='ascii')
    (OUT / 'reverb-emblem.svg').write_text(emblem(), encoding='ascii')
    (OUT / 'tarnwick-logo.svg').write_text(logo(), encoding='ascii')
