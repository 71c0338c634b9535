"""Linearize many PDF files across a Dask cluster.

Each file is one task: a worker reads the input (a local path or any fsspec
URL the worker can read: s3://, gs://, https://, file://...), linearizes it
with morvel, and writes the output beside its destination under a temporary
name before renaming it into place, so that a destination is either the old
file or the whole new one. A file that fails (not a PDF, a wrong password,
an unreadable input) is reported in its result; the batch goes on.

    python3 examples/dask_linearize.py --local 4 -o out/ *.pdf
    python3 examples/dask_linearize.py --scheduler tcp://host:8786 -o s3://bucket/web/ s3://bucket/in/*.pdf

From Python:

    from dask.distributed import Client
    from dask_linearize import linearize_all
    with Client("tcp://host:8786") as client:
        for r in linearize_all(client, [("s3://b/in/a.pdf", "s3://b/web/a.pdf"), ...]):
            print(r["src"], r["ok"], r["error"])

Workers need the morvel package (`pip install ./python` builds it with its
library) and, for remote URLs, the fsspec back end of each scheme (s3fs,
gcsfs...). Local paths go straight to morvel.optimize, which maps the
input and replaces the output safely itself.
"""

from __future__ import annotations

import argparse
import os
import posixpath
import sys
import uuid
import warnings
from typing import Any, Dict, Iterable, List, Optional, Tuple

import morvel


def _is_url(path: str) -> bool:
    return "://" in path or "::" in path


def _write_beside(url: str, data: bytes) -> None:
    """Writes data to a temporary name beside url, then moves it over url."""
    import fsspec

    fs, path = fsspec.core.url_to_fs(url)
    folder, name = posixpath.split(path)
    temporary = posixpath.join(folder, f".{name}.{uuid.uuid4().hex}.part")
    try:
        with fs.open(temporary, "wb") as out:
            out.write(data)
        fs.mv(temporary, path)
    except BaseException:
        try:
            fs.rm(temporary)
        except OSError:
            pass
        raise


def linearize_one(
    src: str, dst: str, object_streams: bool = True, password: Optional[str] = None
) -> Dict[str, Any]:
    """Linearizes one file on the worker that runs it; never raises for a
    failure of this file, which comes back in the result instead."""
    result: Dict[str, Any] = {"src": src, "dst": dst, "ok": False, "error": None, "code": None,
                              "input_bytes": None, "output_bytes": None, "repairs": []}
    try:
        with warnings.catch_warnings(record=True) as repairs:
            warnings.simplefilter("always", morvel.RepairWarning)
            if _is_url(src) or _is_url(dst):
                import fsspec

                with fsspec.open(src, "rb") as f:
                    data = f.read()
                out = morvel.optimize_bytes(data, object_streams=object_streams, password=password)
                _write_beside(dst, out)
                result["input_bytes"], result["output_bytes"] = len(data), len(out)
            else:
                folder = os.path.dirname(dst)
                if folder:
                    os.makedirs(folder, exist_ok=True)
                morvel.optimize(src, dst, object_streams=object_streams, password=password)
                result["input_bytes"], result["output_bytes"] = os.path.getsize(src), os.path.getsize(dst)
        result["repairs"] = [w.message.code for w in repairs if isinstance(w.message, morvel.RepairWarning)]
        result["ok"] = True
    except morvel.MorvelError as e:
        result["error"], result["code"] = str(e), e.code
    except Exception as e:  # noqa: BLE001 - a failing file must not stop the batch
        result["error"] = f"{type(e).__name__}: {e}"
    return result


def linearize_all(
    client: Any,
    pairs: Iterable[Tuple[str, str]],
    object_streams: bool = True,
    password: Optional[str] = None,
) -> List[Dict[str, Any]]:
    """Runs linearize_one for every (source, destination) pair on the
    client's cluster; the results come back in the order of the pairs."""
    pairs = list(pairs)
    futures = client.map(
        linearize_one,
        [src for src, _ in pairs],
        [dst for _, dst in pairs],
        object_streams=object_streams,
        password=password,
        pure=False,  # the same pair given twice is done twice, as asked
    )
    return client.gather(futures)


def destination(src: str, out_dir: str) -> str:
    name = posixpath.basename(src.rstrip("/")) if _is_url(src) else os.path.basename(src)
    return posixpath.join(out_dir, name) if _is_url(out_dir) else os.path.join(out_dir, name)


def main(argv: Optional[List[str]] = None) -> int:
    parser = argparse.ArgumentParser(description="Linearize PDF files across a Dask cluster.")
    where = parser.add_mutually_exclusive_group(required=True)
    where.add_argument("--scheduler", help="address of a running Dask scheduler (tcp://host:8786)")
    where.add_argument("--local", type=int, metavar="N", help="start a local cluster of N worker processes")
    parser.add_argument("-o", "--output-dir", required=True, help="folder or URL prefix for the outputs")
    parser.add_argument("--classic", action="store_true", help="the classic form (no object streams)")
    parser.add_argument("--password-file", help="a file whose first line opens encrypted inputs")
    parser.add_argument("files", nargs="+", help="input paths or URLs")
    args = parser.parse_args(argv)

    from dask.distributed import Client, LocalCluster

    password = None
    if args.password_file:
        with open(args.password_file, encoding="utf-8") as f:
            password = f.readline().rstrip("\r\n")
    pairs = [(src, destination(src, args.output_dir)) for src in args.files]
    if len({dst for _, dst in pairs}) != len(pairs):
        parser.error("two inputs have the same name and would be written to one output")
    cluster = LocalCluster(n_workers=args.local, threads_per_worker=1) if args.local else None
    with Client(cluster if cluster else args.scheduler) as client:
        results = linearize_all(client, pairs, object_streams=not args.classic, password=password)
    if cluster:
        cluster.close()
    failed = 0
    for r in results:
        if r["ok"]:
            print(f"{r['src']} -> {r['dst']}: {r['input_bytes']} -> {r['output_bytes']} bytes")
        else:
            failed += 1
            print(f"morvel: {r['src']}: {r['error']}", file=sys.stderr)
    print(f"{len(results) - failed} of {len(results)} files linearized", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
