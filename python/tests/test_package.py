import subprocess
import sys


def test_importing_the_module_needs_neither_scikit_learn_nor_dask():
    code = "import sys, corvanel; print(sorted(m for m in ('sklearn', 'dask', 'numpy') if m in sys.modules))"
    imported = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert imported.stdout.strip() == "[]"


def test_a_missing_scikit_learn_is_a_clear_import_error():
    code = "\n".join(["import sys", "sys.modules['sklearn'] = None", "try:", "    import corvanel.sklearn",
                      "except ImportError as error:", "    print(error)"])
    imported = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert "needs scikit-learn" in imported.stdout
