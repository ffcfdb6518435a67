#!/usr/bin/env python3
"""Writes the PowerPoint packages the import tests read.

make_packages.py sample OUT.pptx   two slides: a dark title slide with bullets,
                                   a red box, a picture, links and notes; a
                                   table, a bar chart and the same picture
make_packages.py damaged DIR       one broken package per case, named for it
make_packages.py variants DIR      the sample with other slide sizes, slides
                                   that do not parse, and 600 listed slides
"""
import io
import os
import struct
import sys
import zipfile
import zlib

P = "http://schemas.openxmlformats.org/presentationml/2006/main"
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
C = "http://schemas.openxmlformats.org/drawingml/2006/chart"
PR = "http://schemas.openxmlformats.org/package/2006/relationships"
NS = f'xmlns:p="{P}" xmlns:a="{A}" xmlns:r="{R}"'
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'

# A 1 x 1 red PNG.
PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de"
    "0000000c4944415478da63f8cfc0000003010100c9fe92ef0000000049454e44ae426082")


def rels(*items):
    body = "".join(
        f'<Relationship Id="{i}" Type="{R}/{t}" Target="{target}"'
        + (' TargetMode="External"' if external else "") + "/>"
        for i, t, target, external in items)
    return f'{DECL}<Relationships xmlns="{PR}">{body}</Relationships>'


def xfrm(x, y, cx, cy, prefix="a"):
    return f'<{prefix}:xfrm><a:off x="{x}" y="{y}"/><a:ext cx="{cx}" cy="{cy}"/></{prefix}:xfrm>'


THEME = f'''{DECL}<a:theme xmlns:a="{A}" name="Office"><a:themeElements>
<a:clrScheme name="Office"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>
<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="44546A"/></a:dk2>
<a:lt2><a:srgbClr val="E7E6E6"/></a:lt2><a:accent1><a:srgbClr val="4472C4"/></a:accent1></a:clrScheme>
<a:fontScheme name="Office"><a:majorFont><a:latin typeface="Calibri Light"/></a:majorFont>
<a:minorFont><a:latin typeface="Calibri"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>'''

MASTER = f'''{DECL}<p:sldMaster {NS}><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill></p:bgPr></p:bg>
<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>
<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr/><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr>
<p:spPr>{xfrm(838200, 365125, 10515600, 1325563)}</p:spPr><p:txBody><a:bodyPr anchor="ctr"/><a:lstStyle/><a:p><a:r><a:t>Master title</a:t></a:r></a:p></p:txBody></p:sp>
<p:sp><p:nvSpPr><p:cNvPr id="3" name="Body"/><p:cNvSpPr/><p:nvPr><p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr>
<p:spPr>{xfrm(838200, 1825625, 10515600, 4351338)}</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Master body</a:t></a:r></a:p></p:txBody></p:sp>
<p:sp><p:nvSpPr><p:cNvPr id="4" name="Footer"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>
<p:spPr>{xfrm(0, 6400800, 12192000, 457200)}<a:solidFill><a:srgbClr val="4472C4"/></a:solidFill></p:spPr></p:sp>
</p:spTree></p:cSld>
<p:txStyles><p:titleStyle><a:lvl1pPr><a:defRPr sz="4400"><a:latin typeface="+mj-lt"/></a:defRPr></a:lvl1pPr></p:titleStyle>
<p:bodyStyle><a:lvl1pPr><a:buChar char="*"/><a:defRPr sz="2800"/></a:lvl1pPr><a:lvl2pPr><a:buChar char="-"/><a:defRPr sz="2400"/></a:lvl2pPr></p:bodyStyle>
<p:otherStyle><a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></p:otherStyle></p:txStyles></p:sldMaster>'''

LAYOUT = f'''{DECL}<p:sldLayout {NS}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>
<p:sp><p:nvSpPr><p:cNvPr id="2" name="Title"/><p:cNvSpPr/><p:nvPr><p:ph type="title"/></p:nvPr></p:nvSpPr><p:spPr/>
<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Layout title</a:t></a:r></a:p></p:txBody></p:sp>
</p:spTree></p:cSld></p:sldLayout>'''


def sp(id_, name, ph, sppr, body):
    nvpr = f"<p:nvPr>{ph}</p:nvPr>" if ph else "<p:nvPr/>"
    return (f'<p:sp><p:nvSpPr><p:cNvPr id="{id_}" name="{name}"/><p:cNvSpPr/>{nvpr}</p:nvSpPr>'
            f'<p:spPr>{sppr}</p:spPr>{body}</p:sp>')


def pic(id_, rid, x, y, cx, cy, descr):
    return (f'<p:pic><p:nvPicPr><p:cNvPr id="{id_}" name="Picture" descr="{descr}"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>'
            f'<p:blipFill><a:blip r:embed="{rid}"/></p:blipFill><p:spPr>{xfrm(x, y, cx, cy)}</p:spPr></p:pic>')


def slide(shapes, background=""):
    return (f'{DECL}<p:sld {NS}><p:cSld>{background}<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
            f'<p:grpSpPr/>{shapes}</p:spTree></p:cSld></p:sld>')


SLIDE1 = slide(
    sp(2, "Title", '<p:ph type="title"/>', "",
       '<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr b="1"><a:solidFill><a:srgbClr val="FFFFFF"/></a:solidFill>'
       '<a:latin typeface="Calibri"/></a:rPr><a:t>Q3 &amp; &lt;b&gt; review</a:t></a:r></a:p></p:txBody>')
    + sp(3, "Body", '<p:ph type="body" idx="1"/>', "",
         '<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Revenue grew</a:t></a:r></a:p>'
         '<a:p><a:pPr lvl="1"/><a:r><a:t>in every region</a:t></a:r></a:p>'
         '<a:p><a:r><a:rPr><a:hlinkClick r:id="rId4"/></a:rPr><a:t>Read the report</a:t></a:r></a:p>'
         '<a:p><a:r><a:rPr><a:hlinkClick r:id="rId5"/></a:rPr><a:t>Do not run this</a:t></a:r></a:p></p:txBody>')
    + sp(4, "Box", "", f'{xfrm(9144000, 4572000, 1828800, 914400)}<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
         '<a:solidFill><a:srgbClr val="FF0000"/></a:solidFill>', "")
    + pic(5, "rId3", 9144000, 1828800, 914400, 914400, 'A &quot;red&quot; dot'),
    '<p:bg><p:bgPr><a:solidFill><a:srgbClr val="1F3864"/></a:solidFill></p:bgPr></p:bg>')

TABLE = (
    '<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="2" name="Table"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>'
    + xfrm(838200, 1825625, 6096000, 1483360, "p")
    + f'<a:graphic><a:graphicData uri="{A}/table"><a:tbl><a:tblPr firstRow="1"/><a:tblGrid><a:gridCol w="3048000"/><a:gridCol w="3048000"/></a:tblGrid>'
    '<a:tr h="370840"><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>Region</a:t></a:r></a:p></a:txBody></a:tc>'
    '<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>Sales</a:t></a:r></a:p></a:txBody></a:tc></a:tr>'
    '<a:tr h="370840"><a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>North</a:t></a:r></a:p></a:txBody></a:tc>'
    '<a:tc><a:txBody><a:bodyPr/><a:p><a:r><a:t>12</a:t></a:r></a:p></a:txBody></a:tc></a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>')

CHART_FRAME = (
    '<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="3" name="Chart"/><p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr>'
    + xfrm(7315200, 1825625, 4038600, 3000000, "p")
    + f'<a:graphic><a:graphicData uri="{C}"><c:chart xmlns:c="{C}" r:id="rId3"/></a:graphicData></a:graphic></p:graphicFrame>')

SLIDE2 = slide(
    sp(4, "Title", '<p:ph type="title"/>', "", '<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>Numbers</a:t></a:r></a:p></p:txBody>')
    + TABLE + CHART_FRAME + pic(5, "rId4", 0, 0, 457200, 457200, "dot"))


def series(idx, name, values):
    points = "".join(f'<c:pt idx="{i}"><c:v>{v}</c:v></c:pt>' for i, v in enumerate(values))
    return (f'<c:ser><c:idx val="{idx}"/><c:order val="{idx}"/><c:tx><c:strRef><c:f>Sheet1!$B$1</c:f><c:strCache><c:ptCount val="1"/>'
            f'<c:pt idx="0"><c:v>{name}</c:v></c:pt></c:strCache></c:strRef></c:tx>'
            '<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f><c:strCache><c:ptCount val="2"/><c:pt idx="0"><c:v>North</c:v></c:pt>'
            '<c:pt idx="1"><c:v>South</c:v></c:pt></c:strCache></c:strRef></c:cat>'
            f'<c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f><c:numCache><c:ptCount val="{len(values)}"/>{points}</c:numCache></c:numRef></c:val></c:ser>')


CHART = (f'{DECL}<c:chartSpace xmlns:c="{C}" xmlns:a="{A}" xmlns:r="{R}"><c:chart><c:plotArea><c:layout/>'
         '<c:barChart><c:barDir val="col"/><c:grouping val="clustered"/>'
         + series(0, "2024", [12, 7.5]) + series(1, "2025", [14, 9])
         + '<c:axId val="1"/><c:axId val="2"/></c:barChart></c:plotArea></c:chart>'
         '<c:externalData r:id="rId1"/></c:chartSpace>')

NOTES = (f'{DECL}<p:notes {NS}><p:cSld><p:spTree>'
         + sp(2, "Image", '<p:ph type="sldImg"/>', "", "")
         + sp(3, "Notes", '<p:ph type="body" idx="1"/>', "",
              '<p:txBody><a:bodyPr/><a:p><a:r><a:t>Intro</a:t></a:r></a:p><a:p><a:r><a:t>Next steps</a:t></a:r></a:p></p:txBody>')
         + '</p:spTree></p:cSld></p:notes>')


def workbook():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("xl/workbook.xml", f"{DECL}<workbook/>")
    return out.getvalue()


PRESENTATION = (f'{DECL}<p:presentation {NS}><p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst>'
                '<p:sldIdLst><p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/></p:sldIdLst>'
                '<p:sldSz cx="12192000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/>'
                '<p:defaultTextStyle><a:lvl1pPr><a:defRPr sz="1800"/></a:lvl1pPr></p:defaultTextStyle></p:presentation>')


def sample_parts():
    return [
        ("[Content_Types].xml", f'{DECL}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/><Default Extension="png" ContentType="image/png"/>'
         '<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/></Types>'),
        ("_rels/.rels", rels(("rId1", "officeDocument", "ppt/presentation.xml", False))),
        ("ppt/presentation.xml", PRESENTATION),
        ("ppt/_rels/presentation.xml.rels", rels(("rId1", "slideMaster", "slideMasters/slideMaster1.xml", False),
                                                 ("rId2", "slide", "slides/slide1.xml", False),
                                                 ("rId3", "slide", "slides/slide2.xml", False),
                                                 ("rId4", "theme", "theme/theme1.xml", False))),
        ("ppt/theme/theme1.xml", THEME),
        ("ppt/slideMasters/slideMaster1.xml", MASTER),
        ("ppt/slideMasters/_rels/slideMaster1.xml.rels", rels(("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml", False),
                                                               ("rId2", "theme", "../theme/theme1.xml", False))),
        ("ppt/slideLayouts/slideLayout1.xml", LAYOUT),
        ("ppt/slideLayouts/_rels/slideLayout1.xml.rels", rels(("rId1", "slideMaster", "../slideMasters/slideMaster1.xml", False))),
        ("ppt/slides/slide1.xml", SLIDE1),
        ("ppt/slides/_rels/slide1.xml.rels", rels(("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml", False),
                                                  ("rId2", "notesSlide", "../notesSlides/notesSlide1.xml", False),
                                                  ("rId3", "image", "../media/image1.png", False),
                                                  ("rId4", "hyperlink", "https://example.com/a?b=1&c=2", True),
                                                  ("rId5", "hyperlink", "javascript:alert(1)", True))),
        ("ppt/notesSlides/notesSlide1.xml", NOTES),
        ("ppt/slides/slide2.xml", SLIDE2),
        ("ppt/slides/_rels/slide2.xml.rels", rels(("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml", False),
                                                  ("rId3", "chart", "../charts/chart1.xml", False),
                                                  ("rId4", "image", "../media/image1.png", False))),
        ("ppt/charts/chart1.xml", CHART),
        ("ppt/charts/_rels/chart1.xml.rels", rels(("rId1", "package", "../embeddings/Microsoft_Excel_Worksheet1.xlsx", False))),
        ("ppt/embeddings/Microsoft_Excel_Worksheet1.xlsx", workbook()),
        ("ppt/media/image1.png", PNG),
    ]


def write_zip(path, parts, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as z:
        for name, data in parts:
            z.writestr(name, data)


def patch(path, old, new, count=None):
    data = open(path, "rb").read()
    assert old in data, (path, old)
    data = data.replace(old, new) if count is None else data.replace(old, new, count)
    open(path, "wb").write(data)


# Where each kind of header keeps its name's length and its name.
CENTRAL = (b"PK\x01\x02", 28, 46)
LOCAL = (b"PK\x03\x04", 26, 30)


def set_field(path, header, name, offset, fmt, value):
    """Changes a field of the central or local header of the entry `name`."""
    signature, length_at, name_at = header
    data = bytearray(open(path, "rb").read())
    at = 0
    while True:
        at = data.index(signature, at)
        length = struct.unpack_from("<H", data, at + length_at)[0]
        if bytes(data[at + name_at:at + name_at + length]) == name.encode("latin-1"):
            struct.pack_into(fmt, data, at + offset, value)
            break
        at += 4
    open(path, "wb").write(bytes(data))


def damaged(folder):
    parts = sample_parts()
    join = lambda n: os.path.join(folder, n)

    write_zip(join("encrypted.pptx"), parts)
    set_field(join("encrypted.pptx"), CENTRAL, "ppt/slides/slide1.xml", 8, "<H", 1)
    set_field(join("encrypted.pptx"), LOCAL, "ppt/slides/slide1.xml", 6, "<H", 1)

    write_zip(join("local-header.pptx"), parts, zipfile.ZIP_STORED)
    data = bytearray(open(join("local-header.pptx"), "rb").read())
    at = data.index(b"ppt/slides/slide1.xml")  # the first occurrence is the local header's
    data[at + 4] = ord("S")
    open(join("local-header.pptx"), "wb").write(bytes(data))

    write_zip(join("many-entries.pptx"), parts + [(f"extra/{i}.txt", b"") for i in range(5001 - len(parts))], zipfile.ZIP_STORED)
    write_zip(join("five-thousand.pptx"), parts + [(f"extra/{i}.txt", b"") for i in range(5000 - len(parts))], zipfile.ZIP_STORED)

    write_zip(join("declared-size.pptx"), parts + [("ppt/media/big.bin", b"x")])
    set_field(join("declared-size.pptx"), CENTRAL, "ppt/media/big.bin", 24, "<I", 209715201)

    # 1 GiB of zeros in about 1 MB, its headers claiming a small part.
    with zipfile.ZipFile(join("bomb.pptx"), "w", zipfile.ZIP_DEFLATED) as z:
        for name, data_ in parts:
            z.writestr(name, data_)
        z.writestr("ppt/media/bomb.bin", b"")
    packer = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    packed = b"".join(packer.compress(chunk) for _ in range(1024)) + packer.flush()
    rebuild_with_entry(join("bomb.pptx"), "ppt/media/bomb.bin", packed, declared=1000)

    write_zip(join("doctype.pptx"), [(n, d) if n != "ppt/presentation.xml" else
                                     (n, d.replace(DECL, DECL + '<!DOCTYPE p:presentation [<!ENTITY x "y">]>'))
                                     for n, d in parts])

    write_zip(join("large-xml.pptx"), parts + [("ppt/slides/slide9.xml", b"<a>" + b" " * (33 << 20) + b"</a>")])

    # Name bytes 0x80 and 0x81 without the UTF-8 flag: C-cedilla and u-umlaut
    # in code page 437.
    write_zip(join("cp437.pptx"), parts + [("ppt/media/x\x80\x81.txt", b"hi")])
    patch(join("cp437.pptx"), "x\x80\x81".encode("utf-8"), b"xy\x80\x81z")
    set_field(join("cp437.pptx"), CENTRAL, "ppt/media/xy\x80\x81z.txt", 8, "<H", 0)
    set_field(join("cp437.pptx"), LOCAL, "ppt/media/xy\x80\x81z.txt", 6, "<H", 0)

    write_zip(join("word.docx"), [("word/document.xml", f"{DECL}<document/>")])
    open(join("not-zip.pptx"), "wb").write(b"this is no archive at all")


def replaced(parts, name, text):
    return [(n, text if n == name else d) for n, d in parts]


def variants(folder):
    parts = sample_parts()
    join = lambda n: os.path.join(folder, n)
    default = '<p:sldSz cx="12192000" cy="6858000"/>'
    for file, size in (("four-three.pptx", '<p:sldSz cx="9144000" cy="6858000"/>'),
                       ("wide.pptx", '<p:sldSz cx="685800000" cy="6858000"/>'),
                       ("tall.pptx", '<p:sldSz cx="68580" cy="6858000"/>'),
                       ("no-size.pptx", "")):
        write_zip(join(file), replaced(parts, "ppt/presentation.xml", PRESENTATION.replace(default, size)))
    broken = [(n, d) for n, d in parts]
    broken = replaced(broken, "ppt/slides/slide1.xml", "<p:sld")
    broken = replaced(broken, "ppt/slides/slide2.xml", "<p:sld><unclosed></p:sld>")
    write_zip(join("unreadable.pptx"), broken)
    # What a web page cannot show: an EMF picture on both slides, a diagram,
    # ink and an animation.
    emf = pic(9, "rId9", 0, 0, 914400, 914400, "drawing")
    smartart = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="8" name="Diagram"/><p:cNvGraphicFramePr/><p:nvPr/>'
                '</p:nvGraphicFramePr>' + xfrm(0, 0, 914400, 914400, "p") +
                f'<a:graphic><a:graphicData uri="{A}/diagram"/></a:graphic></p:graphicFrame>')
    ink = '<p:contentPart r:id="rId8"/>'
    # A star filled with a picture, tiled: drawn as its box, stretched.
    star = sp(10, "Star", "", xfrm(0, 0, 914400, 914400) + '<a:prstGeom prst="star5"><a:avLst/></a:prstGeom>'
              '<a:blipFill><a:blip r:embed="rId3"/><a:tile/></a:blipFill>', "")
    timing = '<p:timing><p:tnLst><p:par/></p:tnLst></p:timing>'
    left = replaced(parts, "ppt/slides/slide1.xml",
                    SLIDE1.replace("</p:spTree>", emf + smartart + ink + star + "</p:spTree>").replace("</p:sld>", timing + "</p:sld>"))
    left = replaced(left, "ppt/slides/slide2.xml", SLIDE2.replace("</p:spTree>", emf + "<p:timing/></p:spTree>"))
    for slide_rels in ("ppt/slides/_rels/slide1.xml.rels", "ppt/slides/_rels/slide2.xml.rels"):
        text = dict(left)[slide_rels].replace("</Relationships>", f'<Relationship Id="rId9" Type="{R}/image" '
                                              'Target="../media/image2.emf"/></Relationships>')
        left = replaced(left, slide_rels, text)
    write_zip(join("left-out.pptx"), left + [("ppt/media/image2.emf", b"\x01\x00\x00\x00")])

    # Outlines the page has no shape for: a star with words and a callout.
    words = '<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>New</a:t></a:r></a:p></p:txBody>'
    shapes = (sp(11, "Star", "", xfrm(0, 0, 914400, 914400) + '<a:prstGeom prst="star5"><a:avLst/></a:prstGeom>'
                 '<a:solidFill><a:srgbClr val="FFC000"/></a:solidFill>', words)
              + sp(12, "Callout", "", xfrm(1828800, 0, 1828800, 914400) +
                   '<a:prstGeom prst="wedgeRectCallout"><a:avLst/></a:prstGeom>'
                   '<a:solidFill><a:srgbClr val="DDEEFF"/></a:solidFill>', ""))
    write_zip(join("presets.pptx"), replaced(parts, "ppt/slides/slide1.xml",
                                             SLIDE1.replace("</p:spTree>", shapes + "</p:spTree>")))
    # A listed slide whose part is not in the package, and a picture part
    # that is not there either.
    write_zip(join("missing-parts.pptx"),
              [(n, d) for n, d in parts if n not in ("ppt/slides/slide2.xml", "ppt/media/image1.png")])

    ids = "".join(f'<p:sldId id="{256 + i}" r:id="s{i}"/>' for i in range(600))
    listed = PRESENTATION.replace('<p:sldId id="256" r:id="rId2"/><p:sldId id="257" r:id="rId3"/>', ids)
    many = rels(*[(f"s{i}", "slide", "slides/slide2.xml", False) for i in range(600)])
    write_zip(join("six-hundred.pptx"),
              replaced(replaced(parts, "ppt/presentation.xml", listed), "ppt/_rels/presentation.xml.rels", many))


def rebuild_with_entry(path, name, packed, declared):
    """Replaces the data of the (empty, deflated) entry `name` with `packed`."""
    with zipfile.ZipFile(path) as z:
        infos = z.infolist()
        contents = {i.filename: z.read(i.filename) for i in infos if i.filename != name}
    out = io.BytesIO()
    central = b""
    for info in infos:
        if info.filename == name:
            data, method, crc, size = packed, 8, 0, declared
        else:
            raw = contents[info.filename]
            data, method, crc, size = raw, 0, zlib.crc32(raw), len(raw)
        encoded = info.filename.encode()
        offset = out.tell()
        out.write(struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, len(data), size, len(encoded), 0))
        out.write(encoded)
        out.write(data)
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc, len(data), size,
                               len(encoded), 0, 0, 0, 0, 0, offset) + encoded
    start = out.tell()
    out.write(central)
    out.write(struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(infos), len(infos), len(central), start, 0))
    open(path, "wb").write(out.getvalue())


if __name__ == "__main__":
    if sys.argv[1] == "sample":
        write_zip(sys.argv[2], sample_parts())
    elif sys.argv[1] == "damaged":
        damaged(sys.argv[2])
    elif sys.argv[1] == "variants":
        variants(sys.argv[2])
    else:
        sys.exit("usage: make_packages.py sample OUT | damaged DIR | variants DIR")
