# Sourced by bench/run and bench/endurance/run: the stand-in origin's port and
# certificate, and builds of the program under build/.
#
# After `bench_origin`, $origin and $cert_dir are set; `bench_build name
# source-dir build-dir cmake-options...` builds (Release, no tests) with that
# origin and certificate built in, logging to $logs/<name>.log.

root=${root:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}
logs="$root/build/h-bench-logs"
mkdir -p "$logs"

bench_origin() {
  cert_dir="$root/build/h-bench-cert"
  bash "$root/sandbox/origin/make-cert.sh" "$cert_dir" >/dev/null
  # The origin is built into the programs, so keep its port between runs (no
  # rebuild) while it stays free.
  local port_file="$root/build/h-bench-port" port
  port=$(cat "$port_file" 2>/dev/null || true)
  if [ -z "$port" ] || ! bench_port_is_free "$port"; then
    port=$(node -e 'const s=require("net").createServer().listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close()})')
    echo "$port" >"$port_file"
  fi
  origin="https://localhost:$port"
}

bench_port_is_free() {
  node -e 'const s=require("net").createServer();s.once("error",()=>process.exit(1));s.listen(Number(process.argv[1]),"127.0.0.1",()=>s.close(()=>process.exit(0)))' "$1"
}

bench_build() {  # name source-dir build-dir cmake-options...
  local name=$1 source=$2 dir=$3; shift 3
  echo "bench: building $name" >&2
  if ! { cmake -S "$source" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DTEMBRIX_BUILD_TESTS=OFF \
           -DTEMBRIX_ORIGIN="$origin" -DTEMBRIX_DEV_CERT="$cert_dir/cert.pem" "$@" &&
         cmake --build "$dir" -j"$(nproc)"; } >"$logs/$name.log" 2>&1; then
    tail -n 40 "$logs/$name.log" >&2
    echo "bench: building $name failed (log: $logs/$name.log)" >&2
    exit 1
  fi
}
