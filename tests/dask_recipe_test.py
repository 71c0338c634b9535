"""The Dask recipe (examples/dask_linearize.py) on a local cluster of two
worker processes, over the corpus when it is present (else the bundled
sample), with one input that is not a PDF: every output equals what a
single-process optimize_bytes gives, every failure is reported with the
code the single run gives, the failing input stops nothing, and no
temporary file is left beside the outputs. A third of the files go through
file:// URLs, the fsspec path a remote store takes.

usage: dask_recipe_test.py SOURCE_DIR   (PYTHONPATH: python/ and examples/;
MORVEL_LIBRARY: the library under test)
"""

import sys
import tempfile
import warnings
from pathlib import Path

from dask.distributed import Client, LocalCluster

import dask_linearize as recipe
import morvel


def main() -> None:
    # Worker processes are spawned: they import this file, which must not run the test again.
    source = Path(sys.argv[1]).resolve()
    corpus = source.parent / "shared" / "corpus"
    if (corpus / "MANIFEST.tsv").is_file():
        rows = (corpus / "MANIFEST.tsv").read_text().splitlines()[1:]
        inputs = [corpus / row.split("\t")[0] for row in rows]
    else:
        inputs = [source / "examples" / "sample.pdf"]

    with tempfile.TemporaryDirectory() as work:
        work = Path(work)
        junk = work / "junk.pdf"
        junk.write_bytes(b"%PDF-1.4\nno objects at all\n")
        inputs.append(junk)
        out = work / "out"
        pairs = []
        for i, src in enumerate(inputs):
            dst = out / src.name
            pairs.append((src.as_uri(), dst.as_uri()) if i % 3 == 2 else (str(src), str(dst)))

        expected = []
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", morvel.RepairWarning)
            for src in inputs:
                try:
                    expected.append(("ok", morvel.optimize_bytes(src.read_bytes())))
                except morvel.MorvelError as e:
                    expected.append(("failed", e.code))

        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0") as cluster, \
                Client(cluster) as client:
            results = recipe.linearize_all(client, pairs)
            workers_used = len(client.scheduler_info()["workers"])

        assert workers_used == 2, workers_used
        assert [r["src"] for r in results] == [src for src, _ in pairs], "results come back in the order given"
        problems = []
        for (src, dst), want, got in zip(pairs, expected, results):
            name = Path(dst.replace("file://", "")).name
            if want[0] == "ok":
                if not got["ok"]:
                    problems.append(f"{name}: failed on the cluster: {got['error']}")
                elif (out / name).read_bytes() != want[1]:
                    problems.append(f"{name}: the cluster's output differs from the single run's")
            elif got["ok"] or got["code"] != want[1]:
                problems.append(f"{name}: the single run fails with code {want[1]}, the cluster gave {got}")
            elif (out / name).exists():
                problems.append(f"{name}: failed but an output was written")
        assert not results[-1]["ok"] and results[-1]["code"] == 7, results[-1]  # MORVEL_E_NOT_PDF
        leftovers = [p.name for p in out.iterdir() if p.name.startswith(".")]
        assert not leftovers, leftovers
        assert not problems, "\n".join(problems)
        done = sum(r["ok"] for r in results)
        print(f"dask recipe ok: {done} of {len(results)} files linearized on 2 workers, "
              f"{len(results) - done} failures reported as in single runs")


if __name__ == "__main__":
    main()
