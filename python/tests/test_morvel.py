"""The Python package against the built library (MORVEL_LIBRARY)."""

import concurrent.futures
import os
import pathlib
import shutil
import stat
import subprocess

import pytest

import morvel

HERE = pathlib.Path(__file__).resolve().parent
SAMPLE = HERE.parent.parent / "examples" / "sample.pdf"


def junk(tmp_path):
    p = tmp_path / "junk.pdf"
    p.write_bytes(b"%PDF-1.4\nno objects at all\n")
    return p


@pytest.mark.parametrize("kind", [str, bytes, pathlib.Path])
def test_optimize_and_check_take_any_path_kind(tmp_path, kind):
    out = tmp_path / "out.pdf"
    src, dst = SAMPLE, out
    if kind is str:
        src, dst = str(src), str(dst)
    elif kind is bytes:
        src, dst = os.fsencode(src), os.fsencode(dst)
    morvel.optimize(src, dst)
    assert morvel.check(dst)
    assert morvel.check_reason(dst) is None
    assert not morvel.check(src)
    assert morvel.check_reason(src) == "/Linearized key missing in first object dictionary"


def test_compact_form_and_bytes_in_memory(tmp_path):
    data = SAMPLE.read_bytes()
    for compact in (False, True):
        out = tmp_path / "out.pdf"
        morvel.optimize(SAMPLE, out, object_streams=compact)
        assert morvel.optimize_bytes(data, object_streams=compact) == out.read_bytes()
    assert morvel.check_bytes(morvel.optimize_bytes(bytearray(data)))
    assert not morvel.check_bytes(data)


def test_compact_form_is_the_default(tmp_path):
    """The package writes the compact form unless asked for the classic one."""
    data = SAMPLE.read_bytes()
    assert morvel.optimize_bytes(data) == morvel.optimize_bytes(data, object_streams=True)
    classic = morvel.optimize_bytes(data, object_streams=False)
    assert b"/XRef" in morvel.optimize_bytes(data)
    assert b"/XRef" not in classic


def test_deep_check(tmp_path):
    out = tmp_path / "out.pdf"
    morvel.optimize(SAMPLE, out)
    assert morvel.check(out, deep=True)
    report = morvel.check_deep(out)
    assert report["linearized"] and report["errors"] == []
    assert report["facts"]["pages"] >= 1 and report["facts"]["pdfium_uses_hints"]
    assert morvel.check_deep_bytes(out.read_bytes()) == report
    plain = morvel.check_deep(SAMPLE)
    assert not morvel.check(SAMPLE, deep=True)
    assert [e["code"] for e in plain["errors"]] == ["not-linearized"]
    with pytest.raises(FileNotFoundError):
        morvel.check_deep(tmp_path / "missing.pdf")


@pytest.mark.parametrize(
    "make, error, oserror",
    [
        (lambda t: t / "missing.pdf", morvel.MorvelError, FileNotFoundError),
        (lambda t: t, morvel.MorvelError, IsADirectoryError),
        (junk, morvel.NotAPDFError, None),
    ],
)
def test_input_failures(tmp_path, make, error, oserror):
    src = make(tmp_path)
    with pytest.raises(error) as info:
        morvel.optimize(src, tmp_path / "out.pdf")
    if oserror:
        assert isinstance(info.value, oserror)
        assert info.value.filename == src
        assert info.value.errno
    assert not (tmp_path / "out.pdf").exists()


def test_output_failures(tmp_path):
    with pytest.raises(FileNotFoundError) as info:
        morvel.optimize(SAMPLE, tmp_path / "none" / "out.pdf")
    assert isinstance(info.value, morvel.MorvelError)
    assert info.value.filename == tmp_path / "none" / "out.pdf"
    assert str(info.value) == "cannot open '%s' for writing" % (tmp_path / "none" / "out.pdf")
    if os.geteuid() != 0:
        locked = tmp_path / "locked"
        locked.mkdir()
        locked.chmod(stat.S_IRUSR | stat.S_IXUSR)
        with pytest.raises(PermissionError):
            morvel.optimize(SAMPLE, locked / "out.pdf")


def test_encrypted_and_signed_documents(tmp_path):
    encrypted = tmp_path / "enc.pdf"
    encrypted.write_bytes(
        b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n"
        b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        b"3 0 obj\n<< /Type /Page /Parent 2 0 R >>\nendobj\n"
        b"4 0 obj\n<< /Filter /Standard /V 1 /R 2 /O <00> /U <00> /P -4 >>\nendobj\n"
        b"trailer\n<< /Size 5 /Root 1 0 R /Encrypt 4 0 R >>\n%%EOF\n"
    )
    with pytest.raises(morvel.EncryptedPDFError):
        morvel.optimize(encrypted, tmp_path / "out.pdf")
    signed = (
        b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] /SigFlags 3 >> >>\nendobj\n"
        b"2 0 obj\n<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n"
        b"3 0 obj\n<< /Type /Page /Parent 2 0 R /Annots [4 0 R] >>\nendobj\n"
        b"4 0 obj\n<< /FT /Sig /T (S) /Subtype /Widget /Rect [0 0 0 0] /P 3 0 R /V 5 0 R >>\nendobj\n"
        b"5 0 obj\n<< /Type /Sig /Filter /Adobe.PPKLite /ByteRange [0 1 2 3] /Contents <01> >>\nendobj\n"
        b"trailer\n<< /Size 6 /Root 1 0 R >>\n%%EOF\n"
    )
    with pytest.raises(morvel.SignedPDFError):
        morvel.optimize_bytes(signed)
    with pytest.warns(morvel.RepairWarning, match="cross-reference data is missing"):  # it has no xref
        assert morvel.check_bytes(morvel.optimize_bytes(signed, allow_signed=True))


def test_check_raises_only_when_the_file_cannot_be_read(tmp_path):
    with pytest.raises(FileNotFoundError):
        morvel.check(tmp_path / "missing.pdf")
    assert morvel.check_reason(junk(tmp_path)) == "file '%s' is too small (27 bytes)" % junk(tmp_path)


def test_version():
    assert morvel.version() == "0.3.0" == morvel.__version__


def test_eight_threads_at_once(tmp_path):
    data = SAMPLE.read_bytes()
    want = morvel.optimize_bytes(data)
    bad = junk(tmp_path)

    def one(k):
        out = tmp_path / ("out%d.pdf" % k)
        morvel.optimize(SAMPLE, out)
        ok = out.read_bytes() == want and morvel.optimize_bytes(data) == want
        try:
            morvel.optimize(bad, out)
            return False
        except morvel.NotAPDFError as e:
            return ok and str(e) == "no valid PDF objects found in '%s'" % bad

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        assert all(pool.map(one, range(64)))


def pdf_of(objects):
    """A PDF file of the object texts given, numbered from 1, catalog first."""
    out = b"%PDF-1.4\n"
    offsets = []
    for n, text in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n%s\nendobj\n" % (n, text)
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    out += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return out + b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)


def test_repairs_come_as_warnings(tmp_path):
    import warnings

    twice = pdf_of([
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R 3 0 R] /Count 2 /MediaBox [0 0 99 99] >>",
        b"<< /Type /Page /Parent 2 0 R >>",
    ])
    with pytest.warns(morvel.RepairWarning) as caught:
        morvel.optimize_bytes(twice)
    assert [w.message.code for w in caught] == ["page-repeated"]
    src = tmp_path / "twice.pdf"
    src.write_bytes(twice)
    with pytest.warns(morvel.RepairWarning, match="twice.pdf: 1 further place"):
        morvel.optimize(src, tmp_path / "out.pdf")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        morvel.optimize(SAMPLE, tmp_path / "clean.pdf")


def test_failures_map_by_code(tmp_path):
    """Each failure's class and code come from the library's code, not its message."""
    missing = tmp_path / "missing.pdf"
    cases = [
        (lambda: morvel.optimize(missing, tmp_path / "o.pdf"), FileNotFoundError, 2),
        (lambda: morvel.optimize(tmp_path, tmp_path / "o.pdf"), IsADirectoryError, 2),
        (lambda: morvel.optimize(SAMPLE, tmp_path / "none" / "o.pdf"), FileNotFoundError, 8),
        (lambda: morvel.optimize_bytes(b"%PDF-1.4\njunk\n"), morvel.NotAPDFError, 7),
        (lambda: morvel.optimize_bytes(b"%PDF-1.4\n1 0 obj\n<< /Type /Catalog >>\nendobj\n"), morvel.NotAPDFError, 7),
    ]
    for call, cls, code in cases:
        with pytest.raises(cls) as caught:
            call()
        assert isinstance(caught.value, morvel.MorvelError)
        assert caught.value.code == code


@pytest.mark.skipif(shutil.which("qpdf") is None, reason="needs qpdf")
def test_encrypted_documents_keep_their_encryption(tmp_path):
    """A password opens an encrypted input; the output is encrypted as it was."""
    src = tmp_path / "locked.pdf"
    subprocess.run(["qpdf", "--encrypt", "user", "owner", "256", "--", str(SAMPLE), str(src)], check=True)
    with pytest.raises(morvel.PasswordError) as caught:
        morvel.optimize(src, tmp_path / "o.pdf")
    assert caught.value.code == 12
    assert str(caught.value) == f"encrypted PDF needs a password: '{src}'"
    with pytest.raises(morvel.PasswordError, match="wrong password"):
        morvel.optimize_bytes(src.read_bytes(), password="nope")
    assert not (tmp_path / "o.pdf").exists()
    for password in ("user", b"owner"):
        out = tmp_path / "out.pdf"
        morvel.optimize(src, out, object_streams=True, password=password)
        assert morvel.check(out)
        assert morvel.check_deep(out, password="user")["errors"] == []
        assert morvel.check_deep_bytes(out.read_bytes(), password="user") == morvel.check_deep(out, password="user")
        assert morvel.optimize_bytes(src.read_bytes(), object_streams=True, password=password) == out.read_bytes()
        shown = subprocess.run(["qpdf", "--password=user", "--show-encryption", str(out)], capture_output=True, text=True)
        assert "R = 6" in shown.stdout
