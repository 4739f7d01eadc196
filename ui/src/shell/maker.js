// How to reach the maker: values of the build, shown as they stand. The home page lies under the
// one address prefix the back end lets the page open.

export const MAKER = Object.freeze({
  email: 'support@pemola.example',
  phone: '+1 555 0100',
  site: 'pemola.example',
  home: 'https://pemola.example/',
  guide: 'https://pemola.example/pemola-chart/setup',
});
