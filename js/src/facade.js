// What the package exports: init() loads the module once (asynchronously),
// the calls are synchronous after that.
import { MorvelError } from './core.js';

export function facade(load) {
  let loading = null;
  let calls = null;

  function ready() {
    if (!calls) throw new MorvelError('morvel is not loaded yet: await init() first', 'MORVEL_E_ARGUMENT');
    return calls;
  }

  return {
    init(source) {
      if (!loading || source !== undefined) {
        loading = load(source).then((c) => { calls = c; });
        loading.catch(() => { loading = null; });
      }
      return loading;
    },
    optimize: (input, options) => ready().optimize(input, options),
    check: (input) => ready().check(input),
    checkDeep: (input, options) => ready().checkDeep(input, options),
    version: () => ready().version(),
  };
}
