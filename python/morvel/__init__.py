"""Linearize PDF files ("fast web view") and check whether they are.

A thin layer over the morvel shared library through ctypes. The library is
looked for in $MORVEL_LIBRARY, then inside this package (where installing it
puts the copy it builds), then wherever the system's loader finds
libmorvel.so.0. Calls may run from many threads at once; ctypes releases
the GIL during each call.
"""

from __future__ import annotations

import ctypes
import errno as _errno
import json
import os
import warnings as _warnings
from pathlib import Path
from typing import Any, Dict, Optional, Type, Union

__all__ = [
    "MorvelError",
    "EncryptedPDFError",
    "PasswordError",
    "SignedPDFError",
    "NotAPDFError",
    "RepairWarning",
    "optimize",
    "check",
    "check_reason",
    "optimize_bytes",
    "check_bytes",
    "check_deep",
    "check_deep_bytes",
    "version",
]

__version__ = "0.3.0"

StrPath = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

_OBJECT_STREAMS = 1
_ALLOW_SIGNED = 2


class MorvelError(Exception):
    """A call of the library failed; str() is the library's message, code
    its kind (the MORVEL_E_* values of morvel.h)."""

    code: int = 0


class EncryptedPDFError(MorvelError):
    """The document is encrypted in a way the library cannot open (another
    security handler or version, a damaged encryption dictionary)."""


class PasswordError(EncryptedPDFError):
    """The document is encrypted and the password given (or, without one,
    the empty password) does not open it."""


class SignedPDFError(MorvelError):
    """The document is signed; rewriting it would invalidate the signatures."""


class NotAPDFError(MorvelError):
    """No PDF objects or no pages were found."""


class RepairWarning(UserWarning):
    """An optimization succeeded but repaired its input (a damaged
    cross-reference table, wrong stream lengths, pages listed twice...).
    code is the library's stable code for the kind of repair."""

    def __init__(self, message: str, code: str) -> None:
        super().__init__(message)
        self.code = code


def _load() -> ctypes.CDLL:
    explicit = os.environ.get("MORVEL_LIBRARY")
    if explicit:
        return ctypes.CDLL(explicit)
    here = Path(__file__).resolve().parent
    for name in ("libmorvel.so.0", "libmorvel.so", "libmorvel.dylib", "morvel.dll"):
        beside = here / name
        if beside.exists():
            return ctypes.CDLL(str(beside))
    try:
        return ctypes.CDLL("libmorvel.so.0")
    except OSError as e:
        raise ImportError(
            "cannot load the morvel library (libmorvel.so.0): set MORVEL_LIBRARY to its path, "
            "put it beside the package, or install it where the loader finds it"
        ) from e


_lib = _load()
_lib.morvel_last_error.restype = ctypes.c_char_p
_lib.morvel_last_error.argtypes = []
_lib.morvel_last_errno.restype = ctypes.c_int
_lib.morvel_last_errno.argtypes = []
_lib.morvel_last_error_code.restype = ctypes.c_int
_lib.morvel_last_error_code.argtypes = []
_lib.morvel_version.restype = ctypes.c_char_p
_lib.morvel_version.argtypes = []
_lib.morvel_check.restype = ctypes.c_int
_lib.morvel_check.argtypes = [ctypes.c_char_p]
_lib.morvel_optimize_ex.restype = ctypes.c_int
_lib.morvel_optimize_ex.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_uint]
_lib.morvel_optimize_mem.restype = ctypes.c_int
_lib.morvel_optimize_mem.argtypes = [
    ctypes.c_char_p,
    ctypes.c_size_t,
    ctypes.POINTER(ctypes.c_void_p),
    ctypes.POINTER(ctypes.c_size_t),
    ctypes.c_uint,
]


class _Options(ctypes.Structure):
    """struct morvel_options of morvel.h."""

    _fields_ = [
        ("size", ctypes.c_size_t),
        ("flags", ctypes.c_uint),
        ("password", ctypes.c_char_p),
        ("password_len", ctypes.c_size_t),
    ]


_OPTIONS = ctypes.POINTER(_Options)
# Libraries older than 0.3 have no calls with options: a password needs them.
if hasattr(_lib, "morvel_optimize_opts"):
    _lib.morvel_optimize_opts.restype = ctypes.c_int
    _lib.morvel_optimize_opts.argtypes = [ctypes.c_char_p, ctypes.c_char_p, _OPTIONS]
    _lib.morvel_optimize_mem_opts.restype = ctypes.c_int
    _lib.morvel_optimize_mem_opts.argtypes = [
        ctypes.c_char_p,
        ctypes.c_size_t,
        ctypes.POINTER(ctypes.c_void_p),
        ctypes.POINTER(ctypes.c_size_t),
        _OPTIONS,
    ]
    _lib.morvel_check_deep_opts.restype = ctypes.c_void_p
    _lib.morvel_check_deep_opts.argtypes = [ctypes.c_char_p, _OPTIONS]
if hasattr(_lib, "morvel_check_deep_mem_opts"):
    _lib.morvel_check_deep_mem_opts.restype = ctypes.c_void_p
    _lib.morvel_check_deep_mem_opts.argtypes = [ctypes.c_char_p, ctypes.c_size_t, _OPTIONS]
_lib.morvel_check_mem.restype = ctypes.c_int
_lib.morvel_check_mem.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
_lib.morvel_check_deep.restype = ctypes.c_void_p
_lib.morvel_check_deep.argtypes = [ctypes.c_char_p]
_lib.morvel_check_deep_mem.restype = ctypes.c_void_p
_lib.morvel_check_deep_mem.argtypes = [ctypes.c_char_p, ctypes.c_size_t]
_lib.morvel_free.restype = None
_lib.morvel_free.argtypes = [ctypes.c_void_p]
_lib.morvel_warning_count.restype = ctypes.c_int
_lib.morvel_warning_count.argtypes = []
_lib.morvel_warning_code.restype = ctypes.c_char_p
_lib.morvel_warning_code.argtypes = [ctypes.c_int]
_lib.morvel_warning_text.restype = ctypes.c_char_p
_lib.morvel_warning_text.argtypes = [ctypes.c_int]

_os_error_types: Dict[Type[OSError], Type[OSError]] = {}


def _os_error_type(err: int) -> Type[OSError]:
    """A class that is both a MorvelError and the OSError subclass for err."""
    base = type(OSError(err, ""))
    cls = _os_error_types.get(base)
    if cls is None:
        # str() stays the library's message, which names the file already.
        cls = type(
            "Morvel" + base.__name__,
            (MorvelError, base),
            {"__module__": __name__, "__str__": lambda self: str(self.strerror)},
        )
        _os_error_types[base] = cls
    return cls


def _path(p: StrPath) -> bytes:
    return os.fsencode(os.fspath(p))


def _message() -> str:
    return (_lib.morvel_last_error() or b"").decode("utf-8", "replace")


# The library's failure codes (MORVEL_E_* in morvel.h) that choose a class.
_E_INPUT = 2
_E_ENCRYPTED = 5
_E_SIGNED = 6
_E_NOT_PDF = 7
_E_OUTPUT = 8
_E_PASSWORD = 12
_CLASS_OF_CODE: Dict[int, Type[MorvelError]] = {
    _E_ENCRYPTED: EncryptedPDFError,
    _E_PASSWORD: PasswordError,
    _E_SIGNED: SignedPDFError,
    _E_NOT_PDF: NotAPDFError,
}


def _error(src: Optional[StrPath], dst: Optional[StrPath]) -> MorvelError:
    """The exception for the calling thread's last failure, chosen by the
    library's code (MorvelError.code) and errno, never by the message."""
    message, err, code = _message(), _lib.morvel_last_errno(), _lib.morvel_last_error_code()
    if err:
        # The path as the caller gave it, as the os module does.
        filename = dst if code == _E_OUTPUT else src
        error = _os_error_type(err)(err, message, filename)
    else:
        error = _CLASS_OF_CODE.get(code, MorvelError)(message)
    error.code = code
    return error  # type: ignore[return-value]


def _warn_repairs(src: Optional[StrPath]) -> None:
    """Issues a RepairWarning for each warning of the call that just
    succeeded on this thread."""
    where = f"{os.fsdecode(src)}: " if src is not None else ""
    for i in range(_lib.morvel_warning_count()):
        code = (_lib.morvel_warning_code(i) or b"").decode("utf-8", "replace")
        text = (_lib.morvel_warning_text(i) or b"").decode("utf-8", "replace")
        _warnings.warn(RepairWarning(where + text, code), stacklevel=3)


def _flags(object_streams: bool, allow_signed: bool) -> int:
    return (_OBJECT_STREAMS if object_streams else 0) | (_ALLOW_SIGNED if allow_signed else 0)


Password = Union[str, bytes]


def _options(flags: int, password: Optional[Password]) -> "ctypes._Pointer[_Options]":
    if not hasattr(_lib, "morvel_optimize_opts"):
        raise MorvelError(f"password= needs libmorvel 0.3 or later (loaded: {version()})")
    raw = password.encode("utf-8") if isinstance(password, str) else bytes(password or b"")
    return ctypes.pointer(_Options(ctypes.sizeof(_Options), flags, raw, len(raw)))


def optimize(
    src: StrPath,
    dst: StrPath,
    *,
    object_streams: bool = True,
    allow_signed: bool = False,
    password: Optional[Password] = None,
) -> None:
    """Write a linearized copy of src to dst (which may be src).

    The compact form (object and cross-reference streams) is written unless
    object_streams is False, which asks for the classic form (a PDF/A-1,
    PDF/X-1a or PDF/X-3 document always gets the classic form); allow_signed
    rewrites a signed document anyway. An encrypted
    document stays encrypted as it was; password (its user or owner
    password, str as UTF-8 or bytes) opens one that the empty password does
    not open. A failed call leaves dst as it was. What the library repaired
    in src comes as a RepairWarning each (Python's warnings module).
    """
    flags = _flags(object_streams, allow_signed)
    if password is None:
        ok = _lib.morvel_optimize_ex(_path(src), _path(dst), flags)
    else:
        ok = _lib.morvel_optimize_opts(_path(src), _path(dst), _options(flags, password))
    if not ok:
        raise _error(src, dst)
    _warn_repairs(src)


def check_reason(path: StrPath) -> Optional[str]:
    """None when the file is linearized, else why not. Raises OSError (a
    MorvelError too) when the file cannot be read."""
    if _lib.morvel_check(_path(path)):
        return None
    if _lib.morvel_last_errno():
        raise _error(path, None)
    return _message()


def check(path: StrPath, *, deep: bool = False) -> bool:
    """True when the file is linearized; raises when it cannot be read.

    deep reads the whole file as pdf.js and PDFium read it (see
    check_deep) and is True when it finds no error.
    """
    if deep:
        return not check_deep(path)["errors"]
    return check_reason(path) is None


def _report(pointer: Optional[int]) -> Dict[str, Any]:
    try:
        return json.loads(ctypes.string_at(pointer).decode("utf-8"))
    finally:
        _lib.morvel_free(pointer)


def check_deep(path: StrPath, *, password: Optional[Password] = None) -> Dict[str, Any]:
    """The deep check's report: "linearized" (no errors), "errors" and
    "warnings" (lists of {"code", "message"}) and "facts" (what viewers
    download, the page count, appended updates...). Raises when the file
    cannot be read. password opens an encrypted file that the empty
    password does not open."""
    if password is None:
        pointer = _lib.morvel_check_deep(_path(path))
    else:
        pointer = _lib.morvel_check_deep_opts(_path(path), _options(0, password))
    if not pointer:
        raise _error(path, None)
    return _report(pointer)


def check_deep_bytes(data: bytes, *, password: Optional[Password] = None) -> Dict[str, Any]:
    """check_deep on a document held in memory."""
    data = bytes(data)
    if password is None:
        pointer = _lib.morvel_check_deep_mem(data, len(data))
    elif not hasattr(_lib, "morvel_check_deep_mem_opts"):
        raise MorvelError(f"check_deep_bytes(password=) needs a newer libmorvel (loaded: {version()})")
    else:
        pointer = _lib.morvel_check_deep_mem_opts(data, len(data), _options(0, password))
    if not pointer:
        raise _error(None, None)
    return _report(pointer)


def optimize_bytes(
    data: bytes,
    *,
    object_streams: bool = True,
    allow_signed: bool = False,
    password: Optional[Password] = None,
) -> bytes:
    """The linearized form of a document held in memory (password and
    repairs as for optimize)."""
    data = bytes(data)
    out = ctypes.c_void_p()
    out_len = ctypes.c_size_t()
    flags = _flags(object_streams, allow_signed)
    if password is None:
        ok = _lib.morvel_optimize_mem(data, len(data), ctypes.byref(out), ctypes.byref(out_len), flags)
    else:
        ok = _lib.morvel_optimize_mem_opts(
            data, len(data), ctypes.byref(out), ctypes.byref(out_len), _options(flags, password)
        )
    if not ok:
        raise _error(None, None)
    _warn_repairs(None)
    try:
        return ctypes.string_at(out.value, out_len.value) if out_len.value else b""
    finally:
        _lib.morvel_free(out)


def check_bytes(data: bytes) -> bool:
    """True when the document held in memory is linearized."""
    data = bytes(data)
    return bool(_lib.morvel_check_mem(data, len(data)))


def version() -> str:
    """The loaded library's version."""
    return (_lib.morvel_version() or b"").decode()
